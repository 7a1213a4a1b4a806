#pragma once
// Song history: the titles live streams announce, kept in the database, and the Song History
// dialog that lists them with their times, copies a title and clears the list. UI thread only.
#include <string>
#include <vector>

#include "library/store/database.h"

class wxWindow;

// The entries in the dialog's list, newest first.
extern std::vector<SongHistoryEntry> g_songHistory;

// Keeps a title the playing stream announced; empty titles are ignored. The stream-title
// handler calls it on the UI thread.
void RecordStreamTitle(const std::wstring& title);

// Runs the Song History dialog modally over the main window.
void ShowSongHistory();

// Puts `text` on the clipboard and says "Song copied"; nothing for an empty text or when the
// clipboard cannot be opened.
void CopyTextToClipboard(wxWindow* owner, const std::wstring& text);

// An entry's line in the list: the title, a tab and its local time "YYYY-MM-DD HH:MM:SS".
std::wstring SongHistoryLine(const SongHistoryEntry& entry);
