#pragma once
// What is playing now: the audio engine's handles of the current item and the flags the
// transport, the status bar and the openers share. UI thread only. The mute switch is the
// effects' (effects/played_stream.h), which read the play stream through playback_state.cpp.
#include "effects/played_stream.h"
#include "platform/audio/engine.h"

extern tb::audio::Handle g_sourceStream;  // the decoding source; 0 when none or owned by the play stream
extern tb::audio::Handle g_playStream;    // the tempo processor's output, the channel that plays
extern tb::audio::Handle g_tagChannel;    // the source kept for tags, chapters and bitrate
extern int g_mediaMode;                   // 0 nothing, 1 audio, 2 video
extern bool g_isLiveStream;
extern tb::audio::Handle g_endSync;
extern tb::audio::Handle g_metaSync;
extern tb::audio::Handle g_downloadSync;
extern bool g_videoShown;
extern bool g_isOpening;
extern int g_bitrate;             // kbps read at open, 0 when none
extern float g_streamFrequency;   // Hz of the source
extern bool g_playIndexBusy;
