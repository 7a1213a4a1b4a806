#pragma once
// Moving one row of a list the store keeps in the user's order (radio favourites, podcast
// subscriptions): the rows swapped in a copy of the list and the whole order stored, or nothing
// changed. Runs the store's functions of the calling thread: on the UI thread's connection, or on
// the store's writer (RunStoreWrite).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Swaps rows `from` and `to` of `rows` and stores the new order with `saveOrder`; on a refusal
// of the store `rows` is left as it was. False when nothing moved (a row outside the list, or
// `from` equal to `to`).
template <class Row>
bool SwapInStoredOrder(std::vector<Row>& rows, int from, int to,
                       bool (*saveOrder)(const std::vector<Row>&)) {
  const int size = static_cast<int>(rows.size());
  if (from < 0 || from >= size || to < 0 || to >= size || from == to) return false;
  std::swap(rows[from], rows[to]);
  if (saveOrder(rows)) return true;
  std::swap(rows[from], rows[to]);
  return false;
}

// Moves the row with `id` by `step` in the order as the store holds it now (read with
// `storedRows`), so moves asked for one after another before the first is answered each take
// effect. The row it moved to, or nothing when it did not move.
template <class Row>
std::optional<int> MoveStoredRow(int32_t id, int step, std::vector<Row> (*storedRows)(),
                                 bool (*move)(std::vector<Row>&, int, int)) {
  std::vector<Row> rows = storedRows();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    if (rows[row].id != id) continue;
    if (!move(rows, row, row + step)) return std::nullopt;
    return row + step;
  }
  return std::nullopt;
}
