/*
 * Builds interleaved test signals (sines with a gain per channel, seeded uniform noise) and
 * measures one channel of a block over a frame range: RMS, peak, and the amplitude at one
 * frequency by the Goertzel recurrence. Db turns ratios into decibels, and WriteFloatWav saves a
 * block as a 32-bit float WAV.
 */
#include "signal_support.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <random>

std::vector<float> SineFrames(int rate, double hz, size_t frames, const std::vector<float>& gains) {
  const size_t channels = gains.size();
  std::vector<float> x(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    const double s = std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate);
    for (size_t c = 0; c < channels; ++c) x[f * channels + c] = static_cast<float>(gains[c] * s);
  }
  return x;
}

std::vector<float> NoiseFrames(size_t frames, int channels, float amplitude, bool same, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-amplitude, amplitude);
  std::vector<float> x(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    // One value is drawn each frame even when `same` is false, so that case uses channels + 1
    // draws per frame.
    const float shared = noise(rng);
    for (int c = 0; c < channels; ++c) x[f * channels + c] = same ? shared : noise(rng);
  }
  return x;
}

double Rms(const std::vector<float>& x, int channels, int c, size_t from, size_t to) {
  double sum = 0;
  for (size_t f = from; f < to; ++f) sum += double(x[f * channels + c]) * x[f * channels + c];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double Peak(const std::vector<float>& x, int channels, int c, size_t from, size_t to) {
  double peak = 0;
  for (size_t f = from; f < to; ++f) peak = std::max(peak, std::fabs(double(x[f * channels + c])));
  return peak;
}

double ToneAmplitude(const std::vector<float>& x, int channels, int c, size_t from, size_t to,
                     int rate, double hz) {
  // The phase step per frame, in radians: 1000 Hz at 44100 Hz gives about 0.1425.
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t f = from; f < to; ++f) {
    const double s = x[f * channels + c] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The bin's squared magnitude comes from the last two states alone; the max below clamps small
  // negative rounding.
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude A on the bin over N frames gives a magnitude near A·N/2, so this returns
  // about A.
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

double Db(double ratio) { return 20 * std::log10(ratio); }

void WriteFloatWav(const std::string& path, int rate, const std::vector<float>& samples, int channels) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 4);
  const auto frameBytes = static_cast<uint16_t>(4 * channels);
  // The RIFF size counts everything after it: "WAVE", the 24-byte fmt chunk and the 8-byte data
  // header make 36.
  out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
  u32(16); u16(3); u16(static_cast<uint16_t>(channels)); u32(static_cast<uint32_t>(rate));
  // Format tag 3 above is IEEE float. The byte rate is rate × frame size, so 48000 Hz stereo gives
  // 384000.
  u32(static_cast<uint32_t>(rate) * frameBytes); u16(frameBytes); u16(32);
  out.write("data", 4); u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}
