#pragma once
// The stream the effects tests play through the effects, in place of the player's current item
// (effects/played_stream.h); its source is installed before any test runs. Its rate reads as
// 44100 Hz.
#include "platform/audio/engine.h"

extern tb::audio::Handle g_testStream;
extern bool g_testStreamIsLive;
