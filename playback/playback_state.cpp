#include "playback/playback_state.h"

tb::audio::Handle g_sourceStream = 0;
tb::audio::Handle g_playStream = 0;
tb::audio::Handle g_tagChannel = 0;
int g_mediaMode = 0;
bool g_isLiveStream = false;
tb::audio::Handle g_endSync = 0;
tb::audio::Handle g_metaSync = 0;
tb::audio::Handle g_downloadSync = 0;
bool g_videoShown = false;
bool g_isOpening = false;
int g_bitrate = 0;
float g_streamFrequency = 44100.0f;
bool g_playIndexBusy = false;
std::atomic<bool> g_muted{false};
