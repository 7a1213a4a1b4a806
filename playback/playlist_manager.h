#pragma once
// The Playlist Manager (Ctrl+P): a modal dialog over the main window that lists the playlist and
// plays an item (Enter, a double click), removes the selected items (Delete), moves them up and
// down (Alt+Up, Alt+Down), selects all (Ctrl+A), pastes what was copied after the focused item
// (Ctrl+V) and saves the playlist as an M3U file. Each of these says its outcome. While the
// dialog is open its list follows playback, and a change that something else makes to the
// playlist (another start handing files over, a scheduled event) is shown at once and said; a
// key pressed on the list as it was before is not acted on. The list follows the current item
// (when PlaylistFollow is on) as playback sets it. UI thread only.
#include <string>

class wxDialog;

// The open dialog, null while it is closed.
extern wxDialog* g_playlistManager;

// Runs the dialog modally, owned by the main window.
void ShowPlaylistManager();

// The list's line of the item at `index`: "<index + 1>. <name>", the name being the part after
// the item's last '/' or '\\' (the whole item when that is empty, as for an address ending in
// '/'), as shown (bytes that are not UTF-8 replaced, control characters made blanks), at most
// 511 characters.
std::wstring PlaylistLine(size_t index, const std::wstring& item);
