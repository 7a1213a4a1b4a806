// Test signals, measurements and the player-like driver of the stretch engine.
#include "stretch_support.h"

#include <algorithm>
#include <cmath>

namespace tb::stretch::test {
namespace {
constexpr double kPi = 3.14159265358979323846;
}

Channels Sine(double frequency, double amplitude, size_t channels, size_t frames) {
  Channels out(channels, std::vector<float>(frames));
  for (size_t c = 0; c < channels; ++c) {
    // Channel c gets amplitude x 0.8^c and a phase of c radians, so no two channels carry the same
    // samples.
    const double a = amplitude * std::pow(0.8, double(c));
    for (size_t i = 0; i < frames; ++i) {
      out[c][i] = float(a * std::sin(2 * kPi * frequency * double(i) / kRate + double(c)));
    }
  }
  return out;
}

size_t OutputFramesFor(size_t m, double ratio) {
  // Rounds m / ratio to the nearest frame, never below 1: m = 1024 at ratio 1.5 gives 682.67 +
  // 0.5, truncated to 683.
  return std::max<size_t>(1, size_t(double(m) / ratio + 0.5));
}

Channels RunLikePlayer(StretchEngine& engine, const Channels& input, double ratio, bool flush) {
  const size_t channels = input.size();
  const size_t frames = input[0].size();
  Channels output(channels);
  std::vector<const float*> in(channels);
  std::vector<float*> out(channels);
  std::vector<std::vector<float>> block(channels);

  // Points each channel at `start`, zeroes an output block of outFrames and processes m source
  // frames; with keep false the output is dropped.
  auto run = [&](size_t start, size_t m, size_t outFrames, bool keep) {
    for (size_t c = 0; c < channels; ++c) {
      in[c] = input[c].data() + start;
      block[c].assign(outFrames, 0.0f);
      out[c] = block[c].data();
    }
    engine.Process(in.data(), m, out.data(), outFrames);
    if (!keep) return;
    for (size_t c = 0; c < channels; ++c) {
      output[c].insert(output[c].end(), block[c].begin(), block[c].end());
    }
  };

  // The pre-roll covers the engine's input plus output latency, capped at the signal length, and
  // is fed at one to one with its output discarded.
  size_t pos = std::min(frames, engine.InputLatency() + engine.OutputLatency());
  if (pos > 0) run(0, pos, pos, false);
  while (pos < frames) {
    // Full 1024-frame blocks, then one shorter block with whatever remains.
    const size_t m = std::min<size_t>(1024, frames - pos);
    run(pos, m, OutputFramesFor(m, ratio), true);
    pos += m;
  }
  if (flush) {
    // The flush length comes from the engine for this ratio, and the flushed frames are appended
    // after the processed blocks.
    const size_t tail = engine.FlushFrames(ratio);
    for (size_t c = 0; c < channels; ++c) {
      block[c].assign(tail, 0.0f);
      out[c] = block[c].data();
    }
    engine.Flush(ratio, out.data(), tail);
    for (size_t c = 0; c < channels; ++c) {
      output[c].insert(output[c].end(), block[c].begin(), block[c].end());
    }
  }
  return output;
}

double MeasureFrequency(const std::vector<float>& x, size_t begin, size_t end) {
  double first = -1;
  double last = -1;
  size_t crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // Linear interpolation of the crossing between samples i - 1 and i: x[i - 1] = -0.25 and
      // x[i] = 0.75 give t = (i - 1) + 0.25 = i - 0.75.
      const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // crossings - 1 whole periods lie between the first and last crossing; fewer than two crossings
  // span no period, so the result is 0.
  return double(crossings - 1) / (last - first) * kRate;
}

double Rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += double(x[i]) * x[i];
  // The mean divides by end - begin, so the range must not be empty.
  return std::sqrt(sum / double(end - begin));
}

double SineShare(const std::vector<float>& x, size_t begin, size_t end, double frequency) {
  // Normal equations of x ~ a cos + b sin.
  double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0, xx = 0;
  for (size_t i = begin; i < end; ++i) {
    const double w = 2 * kPi * frequency * double(i) / kRate;
    const double c = std::cos(w), s = std::sin(w), v = x[i];
    cc += c * c;
    ss += s * s;
    cs += c * s;
    xc += v * c;
    xs += v * s;
    xx += v * v;
  }
  // Cramer's rule on the 2 x 2 system [cc cs; cs ss][a b] = [xc xs] gives the least-squares
  // amplitudes a and b.
  const double det = cc * ss - cs * cs;
  const double a = (xc * ss - xs * cs) / det;
  const double b = (xs * cc - xc * cs) / det;
  // a * xc + b * xs is the power of the fitted sine, so the returned share lies between 0 and 1,
  // and is 0 for an all-zero range.
  const double fitted = a * xc + b * xs;
  return xx > 0 ? fitted / xx : 0;
}

}  // namespace tb::stretch::test
