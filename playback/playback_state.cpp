#include "playback/playback_state.h"

#include "effects/played_stream.h"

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

namespace {

// The effects act on the stream that plays from the start: nothing else tells them about it.
PlayedStream StreamForEffects() { return {g_playStream, g_isLiveStream, g_streamFrequency}; }
const bool g_effectsSourceInstalled = (SetPlayedStreamSource(StreamForEffects), true);

}  // namespace
