#pragma once
// Constructors of the built-in effects, one per file, gathered by CreateEffect (fx.cpp). Each
// takes a rate and channel count already checked and may throw std::bad_alloc. Internal to the
// engine.
#include <memory>

#include "platform/audio/fx.h"

namespace tb::audio::fx {

std::unique_ptr<Effect> MakeFreeverb(int rate, int channels);
std::unique_ptr<Effect> MakeReverb(int rate, int channels);
std::unique_ptr<Effect> MakeI3dl2Reverb(int rate, int channels);
std::unique_ptr<Effect> MakeEcho(int rate, int channels);
std::unique_ptr<Effect> MakePeakEq(int rate, int channels);
std::unique_ptr<Effect> MakeCompressor(int rate, int channels);
std::unique_ptr<Effect> MakeVolume(int rate, int channels);

}  // namespace tb::audio::fx
