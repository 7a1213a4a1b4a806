#pragma once
// Measurements of the built-in effects on generated signals: impulse responses, the decay time
// from a response's energy decay curve, band filtering of a response, and the level of a sine.
#include <vector>

#include "platform/audio/fx.h"

namespace tb::test::fx {

// Runs `frames` frames through `effect` in blocks of `block` frames, the input being an impulse
// of `amplitude` at frame 0 in every channel listed in `impulseChannels` (all when empty).
std::vector<float> ImpulseResponse(tb::audio::Effect& effect, int channels, int frames,
                                   std::vector<int> impulseChannels = {}, float amplitude = 1.0f,
                                   int block = 512);

// One channel of interleaved frames.
std::vector<double> Channel(const std::vector<float>& interleaved, int channels, int channel);

// The time (s) the response takes to fall by 60 dB, from the straight line fitted to its
// backward-integrated energy decay curve between -5 dB and `lowDb` (Schroeder's method).
double DecayTime(const std::vector<double>& response, int rate, double lowDb = -35.0);

// The response through a band-pass `octaves` wide around `center` Hz.
std::vector<double> Band(const std::vector<double>& response, int rate, double center,
                         double octaves = 1.0);

// Gain in dB of each channel at `freq` Hz: a sine of `amplitude` in every channel through the
// effect, the output's component at `freq` against the input's over `measure` seconds after
// `settle` seconds.
std::vector<double> SineGainDb(tb::audio::Effect& effect, int rate, int channels, double freq,
                               double amplitude = 0.25, double settle = 1.0,
                               double measure = 1.0);

// Peak level (dB of full scale) of a stretch of one channel.
double PeakDb(const std::vector<float>& interleaved, int channels, int channel, size_t fromFrame,
              size_t toFrame);

double EnergyDb(const std::vector<double>& x);

}  // namespace tb::test::fx
