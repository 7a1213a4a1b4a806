// The Playlist Manager's edits: the items end where the keys put them and the current index stays
// on the item that was playing.
#include "playback/playlist_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// Items "0", "1", ... so that each one names its first place.
ItemList Numbered(size_t count) {
  // Item i is the text of i, so after an edit each item's text tells the row it started on.
  ItemList items;
  for (size_t i = 0; i < count; ++i) items.push_back(std::to_wstring(i));
  return items;
}

ItemList Of(std::initializer_list<const wchar_t*> names) { return ItemList(names.begin(), names.end()); }

enum class Edit { Remove, Up, Down };

// One table row: the edit, a Numbered list of size items, the selected rows and the current index
// before the edit (-1 for none), and the list, index and moved rows expected after it. Remove
// returns nothing, so its expectedMoved is empty.
struct EditCase {
  const char* what;
  Edit edit;
  size_t size;
  Rows rows;
  int current;
  ItemList expected;
  int expectedCurrent;
  Rows expectedMoved;
};

TEST(PlaylistEdits, Table) {
  // In the first case item "3" ends at index 2 because only one removed row, row 2, lies before
  // it. Removing the playing item leaves -1, and row 7 of a three-item list is skipped.
  const EditCase cases[] = {
      {"remove 2 and 4 while 3 plays", Edit::Remove, 10, {2, 4}, 3,
       Of({L"0", L"1", L"3", L"5", L"6", L"7", L"8", L"9"}), 2, {}},
      {"remove the playing item", Edit::Remove, 5, {1}, 1, Of({L"0", L"2", L"3", L"4"}), -1, {}},
      {"remove the last three of five", Edit::Remove, 5, {2, 3, 4}, 0, Of({L"0", L"1"}), 0, {}},
      {"remove after the playing item", Edit::Remove, 4, {3}, 2, Of({L"0", L"1", L"2"}), 2, {}},
      {"remove everything", Edit::Remove, 3, {0, 1, 2}, 2, {}, -1, {}},
      {"rows past the end are ignored", Edit::Remove, 3, {1, 7}, -1, Of({L"0", L"2"}), -1, {}},
      {"up: 3 and 4 while 2 plays", Edit::Up, 6, {3, 4}, 2,
       Of({L"0", L"1", L"3", L"4", L"2", L"5"}), 4, {2, 3}},
      {"up: the playing item moved", Edit::Up, 6, {3, 4}, 3,
       Of({L"0", L"1", L"3", L"4", L"2", L"5"}), 2, {2, 3}},
      {"up: rows apart", Edit::Up, 5, {1, 3}, 0, Of({L"1", L"0", L"3", L"2", L"4"}), 1, {0, 2}},
      {"up: from the top nothing moves", Edit::Up, 4, {0, 2}, 2, Numbered(4), 2, {}},
      {"up: nothing selected", Edit::Up, 4, {}, 1, Numbered(4), 1, {}},
      {"down: 1 and 2 while 3 plays", Edit::Down, 5, {1, 2}, 3,
       Of({L"0", L"3", L"1", L"2", L"4"}), 1, {2, 3}},
      {"down: the playing item moved", Edit::Down, 5, {1, 2}, 1,
       Of({L"0", L"3", L"1", L"2", L"4"}), 2, {2, 3}},
      {"down: the last item does not move", Edit::Down, 10, {9}, 9, Numbered(10), 9, {}},
  };
  // A move shifts the selected rows past their neighbour, and the current index follows its item:
  // in "up: 3 and 4 while 2 plays", item "2" drops below the block to row 4. A selection with a
  // row already at the edge moves nothing at all.
  for (const EditCase& c : cases) {
    ItemList items = Numbered(c.size);
    int current = c.current;
    // Stays empty for Remove, matching the empty expectedMoved of those rows.
    Rows moved;
    switch (c.edit) {
      case Edit::Remove:
        RemoveItems(items, current, c.rows);
        break;
      case Edit::Up:
        moved = MoveItemsUp(items, current, c.rows);
        break;
      case Edit::Down:
        moved = MoveItemsDown(items, current, c.rows);
        break;
    }
    EXPECT_EQ(items, c.expected) << c.what;
    EXPECT_EQ(current, c.expectedCurrent) << c.what;
    EXPECT_EQ(moved, c.expectedMoved) << c.what;
  }
}

TEST(PlaylistEdits, InsertAfterTheFocusedItemShiftsACurrentItemAfterIt) {
  struct Case {
    size_t at;
    int current, expectedCurrent;
  };
  // Inserting two items at 6 raises a current index at or after 6 by two (8 to 10, 6 to 8) and
  // leaves 5 and -1 alone. At 99, past the end of ten items, the items go to the end and 9 stays.
  for (const Case c : {Case{6, 8, 10}, Case{6, 6, 8}, Case{6, 5, 5}, Case{6, -1, -1},
                       Case{99, 9, 9}}) {
    ItemList items = Numbered(10);
    int current = c.current;
    const size_t first = InsertItems(items, current, c.at, Of({L"a", L"b"}));
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(first, std::min<size_t>(c.at, 10)) << c.at;
    EXPECT_EQ(items[first], L"a");
    EXPECT_EQ(items[first + 1], L"b");
    EXPECT_EQ(current, c.expectedCurrent) << c.at << " " << c.current;
  }
}

// Random selections on lists of unique items: after every edit the current index names the item
// that was playing, the moved rows hold the moved items, and a move down undoes a move up.
TEST(PlaylistEdits, TheCurrentIndexFollowsItsItemWhateverIsSelected) {
  // The fixed seed 7 makes the 500 rounds repeat exactly.
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    const size_t size = 1 + random() % 12;
    Rows rows;
    for (unsigned row = 0; row < size; ++row) {
      // Each row is picked with chance 1/3, in rising order, so the rows are unique and in range.
      if (random() % 3 == 0) rows.push_back(row);
    }
    // Ranges from -1, meaning no current item, to size - 1.
    const int current = static_cast<int>(random() % (size + 1)) - 1;
    const ItemList original = Numbered(size);
    const std::wstring playing = current >= 0 ? original[current] : L"";

    ItemList items = original;
    int index = current;
    const Rows moved = MoveItemsUp(items, index, rows);
    if (current >= 0) {
      EXPECT_EQ(items[index], playing);
    }
    for (size_t i = 0; i < moved.size(); ++i) {
      // moved[i] is where the item of rows[i] ended, so the returned rows keep the selection's
      // order.
      EXPECT_EQ(items[moved[i]], original[rows[i]]);
    }
    if (!moved.empty()) {
      // Only when something moved, moving the moved rows back down must restore the first
      // selection, the first list and the first index.
      EXPECT_EQ(MoveItemsDown(items, index, moved), rows);
      EXPECT_EQ(items, original);
      EXPECT_EQ(index, current);
    }

    items = original;
    index = current;
    RemoveItems(items, index, rows);
    // Because the rows are unique and in range, exactly that many items go.
    EXPECT_EQ(items.size(), size - rows.size());
    const bool removed = std::find(rows.begin(), rows.end(), current) != rows.end();
    if (current < 0 || removed) {
      EXPECT_EQ(index, -1);
    } else {
      EXPECT_EQ(items[index], playing);
    }
  }
}

// Every row except the multiples of 1000 is removed, leaving 100 items "0", "1000", ... "99000".
// The playing "5000" has five survivors before it, so its index becomes 5.
TEST(PlaylistEdits, RemovingMostOfAHundredThousandItemsKeepsTheOthersInOrder) {
  ItemList items = Numbered(100000);
  Rows rows;
  for (unsigned row = 0; row < 100000; ++row) {
    if (row % 1000 != 0) rows.push_back(row);
  }
  int current = 5000;
  RemoveItems(items, current, rows);
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items[99], L"99000");
  EXPECT_EQ(current, 5);
}

}  // namespace
