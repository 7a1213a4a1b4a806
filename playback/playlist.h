#pragma once
// The playlist: items (local paths or URLs) in playing order and the index of the current one.
// UI thread only.
#include <string>
#include <vector>

extern std::vector<std::wstring> g_playlist;
extern int g_currentIndex;  // -1 when no item is current

// Counts the changes of g_playlist's items. Whoever adds, removes, moves or replaces items calls
// NotePlaylistChanged, so that a view holding indices into the list (the Playlist Manager) sees
// that they are out of date instead of acting on another item. A change of g_currentIndex alone
// is no change of the items.
extern unsigned long g_playlistChanges;
void NotePlaylistChanged();
