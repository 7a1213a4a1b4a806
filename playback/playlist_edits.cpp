// The Playlist Manager's edits with the current index kept on its item.
#include "playback/playlist_edits.h"

#include <iterator>
#include <utility>

namespace {

// The rows that name an item, in the order given.
Rows InRange(const ItemList& items, const Rows& rows) {
  // Rows past the end are dropped and the order given is kept; the ascending order the callers
  // must give is not checked here.
  Rows valid;
  valid.reserve(rows.size());
  for (const unsigned row : rows) {
    if (row < items.size()) valid.push_back(row);
  }
  return valid;
}

}  // namespace

void RemoveItems(ItemList& items, int& current, const Rows& rows) {
  const Rows removed = InRange(items, rows);
  if (removed.empty()) return;
  // One pass that keeps the other items in order: erasing one by one would cost the square.
  size_t next = 0, kept = 0;
  int newCurrent = current;
  for (size_t i = 0; i < items.size(); ++i) {
    if (next < removed.size() && removed[next] == i) {
      ++next;
      if (static_cast<int>(i) == current) newCurrent = -1;
      continue;
    }
    if (static_cast<int>(i) == current) newCurrent = static_cast<int>(kept);
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
  current = newCurrent;
}

Rows MoveItemsUp(ItemList& items, int& current, const Rows& rows) {
  Rows moved = InRange(items, rows);
  // When the first row is 0, no row moves, not even the others.
  if (moved.empty() || moved.front() == 0) return {};
  // In ascending order a selected block moves as one: rows {1,2} of a b c give b a c, then b c a.
  // The current index follows whichever item of each swap it was on.
  for (unsigned& row : moved) {
    std::swap(items[row - 1], items[row]);
    if (current == static_cast<int>(row)) {
      current = static_cast<int>(row) - 1;
    } else if (current == static_cast<int>(row) - 1) {
      current = static_cast<int>(row);
    }
    --row;
  }
  return moved;
}

Rows MoveItemsDown(ItemList& items, int& current, const Rows& rows) {
  Rows moved = InRange(items, rows);
  // The last row is the last item, so nothing moves.
  if (moved.empty() || moved.back() + 1 >= items.size()) return {};
  for (auto row = moved.rbegin(); row != moved.rend(); ++row) {
    std::swap(items[*row], items[*row + 1]);
    if (current == static_cast<int>(*row)) {
      current = static_cast<int>(*row) + 1;
    } else if (current == static_cast<int>(*row) + 1) {
      current = static_cast<int>(*row);
    }
    ++*row;
  }
  return moved;
}

size_t InsertItems(ItemList& items, int& current, size_t at, ItemList added) {
  if (at > items.size()) at = items.size();
  // The current index is shifted before the insert. For example, current 3 with two items added at
  // 3 becomes 5; a current of -1 stays -1.
  if (current >= static_cast<int>(at)) current += static_cast<int>(added.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return at;
}
