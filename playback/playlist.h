#pragma once
// The playlist: items (local paths or URLs) in playing order and the index of the current one.
// UI thread only.
#include <string>
#include <vector>

extern std::vector<std::wstring> g_playlist;
extern int g_currentIndex;  // -1 when no item is current
