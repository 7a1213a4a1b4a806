#pragma once
// The Playlist Manager's edits of a list of items and of the index of its current item: removing
// the selected items, moving them up or down by one, inserting pasted ones. The current index
// always follows its item (-1 once it is removed). Rows are indices into the list, ascending and
// without repeats, as a list box gives its selection; rows past the end are ignored. Each edit
// costs time in proportion to the list, whatever the number of rows. No state; any thread.
#include <vector>

#include "playback/playlist_files.h"

using Rows = std::vector<unsigned>;

// Removes the items at `rows`.
void RemoveItems(ItemList& items, int& current, const Rows& rows);

// Alt+Up: in ascending order each row's item changes place with the item above it. Nothing moves
// when rows is empty or starts at row 0. Returns the new rows of the moved items (empty when
// nothing moved).
Rows MoveItemsUp(ItemList& items, int& current, const Rows& rows);

// Alt+Down: the mirror of MoveItemsUp, in descending order; nothing moves when the last row is
// the last item.
Rows MoveItemsDown(ItemList& items, int& current, const Rows& rows);

// Inserts `added` before index `at` (held to the end of the list); a current index at or after
// that point moves on by their number. Returns the index of the first inserted item.
size_t InsertItems(ItemList& items, int& current, size_t at, ItemList added);
