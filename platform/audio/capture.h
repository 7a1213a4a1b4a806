#pragma once
// A test aid: the engine on an output that renders only when asked, so a test decides when time
// passes and reads exactly what would have been heard. Every rendered frame counts as heard at
// once. Offers InitCaptureEngine, CaptureRender and BufferedFrames; FreeEngine ends it.
#include <cstdint>

#include "platform/audio/engine.h"

namespace tb::audio {

// Initialises the engine on the capture output (GetEngineDevice then gives 0).
bool InitCaptureEngine(int frequency);

// Mixes `frames` stereo frames into `out` (room for 2 x frames floats). Returns the frames
// rendered: 0 when the engine is not on the capture output.
int CaptureRender(float* out, int frames);

// Frames waiting in a playing stream's buffer (-1 for a decoding or unknown channel).
int64_t BufferedFrames(Handle stream);

}  // namespace tb::audio
