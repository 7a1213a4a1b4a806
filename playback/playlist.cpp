#include "playback/playlist.h"

std::vector<std::wstring> g_playlist;
int g_currentIndex = -1;
unsigned long g_playlistChanges = 0;

void NotePlaylistChanged() { ++g_playlistChanges; }
