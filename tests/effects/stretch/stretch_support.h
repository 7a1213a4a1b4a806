#pragma once
// Signals and measurements for the stretch engine's tests, and a driver that feeds the engine
// the way the player's spectral tempo processor does: a pre-roll of the engine's latency at
// one to one, then blocks of 1024 source frames asking for 1024 / ratio output frames.
#include <cstddef>
#include <vector>

#include "effects/stretch/stretch_engine.h"

namespace tb::stretch::test {

using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 44100;

// A sine per channel (channel c at amplitude x 0.8^c, phase c radians), `frames` long.
Channels Sine(double frequency, double amplitude, size_t channels, size_t frames);

// Output frames the player asks for from a block of m source frames at a tempo ratio.
size_t OutputFramesFor(size_t m, double ratio);

// Runs a whole signal through the engine like the player: pre-roll, 1024-frame blocks, and at
// the end, when `flush` is set, the engine's flush at the same ratio.
Channels RunLikePlayer(StretchEngine& engine, const Channels& input, double ratio, bool flush);

// Frequency of the dominant sine of x[begin, end) from its upward zero crossings.
double MeasureFrequency(const std::vector<float>& x, size_t begin, size_t end);
double Rms(const std::vector<float>& x, size_t begin, size_t end);
// The share of x[begin, end)'s power carried by a sine at `frequency` (least-squares fit).
double SineShare(const std::vector<float>& x, size_t begin, size_t end, double frequency);

}  // namespace tb::stretch::test
