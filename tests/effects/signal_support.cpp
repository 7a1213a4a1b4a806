#include "signal_support.h"

#include <cmath>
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
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t f = from; f < to; ++f) {
    const double s = x[f * channels + c] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

double Db(double ratio) { return 20 * std::log10(ratio); }
