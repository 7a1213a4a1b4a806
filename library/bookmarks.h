#pragma once
// Bookmarks: saved positions in files and streams. The M key adds one for the current item;
// the Bookmarks dialog lists those of the current file or all of them, jumps to one (Enter or a
// double click) and removes one (Delete). UI thread only.
#include <string>
#include <vector>

#include "library/store/database.h"

// Every bookmark, read when the dialog opens; newest first.
extern std::vector<Bookmark> g_allBookmarks;
// The dialog's list, in list order: each row's index in g_allBookmarks.
extern std::vector<size_t> g_shownBookmarks;
// The current item's path when the dialog opened; empty when there was none.
extern std::wstring g_bookmarkFilterPath;

// Adds a bookmark at the current item's position and says "Bookmark added"; says nothing
// without a current item or when the database refuses it.
void AddCurrentBookmark();

// Runs the Bookmarks dialog modally over the main window.
void ShowBookmarksDialog();

// Plays the bookmark's item (from the playlist when it is there, else alone) and seeks to its
// position. When that item does not open, says so and seeks nowhere; false then.
bool JumpToBookmark(const Bookmark& bookmark);
