#include "playback/playlist.h"

std::vector<std::wstring> g_playlist;
int g_currentIndex = -1;
