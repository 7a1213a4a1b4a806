#pragma once
// The playlist: items (local paths or URLs) in playing order and the index of the current one.
// This module is their one owner: everyone reads them here, and the writers below are the only
// ways to change them. Each writer tells the listeners what changed, once the change is made, so
// the views over the list (the Playlist Manager, the status bar) never need to look for changes.
// UI thread only.
#include <functional>
#include <string>

#include "playback/playlist_edits.h"
#include "playback/playlist_files.h"

// Reading.
const ItemList& PlaylistItems();
int CurrentIndex();  // -1 when no item is current
bool IsPlaylistIndex(int index);
// The current item, or null when no item is current.
const std::wstring* CurrentItem();
// Counts the changes of the items (not of the current index alone), so that whoever holds
// indices into the list (the Playlist Manager's rows, a paste on its way) sees that they are out
// of date instead of acting on another item.
unsigned long PlaylistChanges();

// Writing. The current index always follows its item; an index that names no item is -1.
// `items` become the whole playlist, with `current` the current item (-1: none yet, so no resume
// position is kept for an item of the replaced list).
void ReplacePlaylist(ItemList items, int current = -1);
// Adds `items` after the last one.
void AppendToPlaylist(ItemList items);
// Adds `items` before index `at` (held to the end); returns the index of the first one.
size_t InsertIntoPlaylist(size_t at, ItemList items);
// Removes the items at `rows` (ascending, without repeats; rows past the end are ignored).
void RemoveFromPlaylist(const Rows& rows);
// Each selected row's item changes place with its neighbour above (up) or below; returns the new
// rows of the moved items, empty when nothing moved (see MoveItemsUp and MoveItemsDown).
Rows MoveInPlaylist(const Rows& rows, bool up);
// Makes item `index` the current one (-1 for none), whether or not it was already.
void SetCurrentIndex(int index);

// Names. An item that carries no name a listener can use (a video site's address) may be given
// one for the run (the title the search found it by). The name to show, say and list: that
// title, else the item's file name.
void SetItemTitle(const std::wstring& item, std::wstring title);
std::wstring ItemShownName(const std::wstring& item);

// Listening. A listener is called after every change, with what changed; it may read the
// playlist but not change it.
enum class PlaylistChange {
  kItems,    // items were replaced, added, removed or moved (the current index may follow)
  kCurrent,  // only the current index was set
};
using PlaylistListener = std::function<void(PlaylistChange)>;
// Returns the id that ends the listening.
int ListenToPlaylist(PlaylistListener listener);
void StopListeningToPlaylist(int id);
