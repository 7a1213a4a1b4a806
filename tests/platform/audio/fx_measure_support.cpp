// Measurements of the built-in effects (fx_measure.h).
#include "fx_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tb::test::fx {

// Writes the impulse into frame 0 of the chosen channels, processes the buffer in place block by
// block, and returns the processed buffer; the last block is shortened to the frames left.
std::vector<float> ImpulseResponse(tb::audio::Effect& effect, int channels, int frames,
                                   std::vector<int> impulseChannels, float amplitude, int block) {
  std::vector<float> x(static_cast<size_t>(frames) * channels, 0.0f);
  // An empty list means an impulse in every channel; the parameter is a copy, so filling it leaves
  // the caller's list unchanged.
  if (impulseChannels.empty())
    for (int c = 0; c < channels; ++c) impulseChannels.push_back(c);
  for (int c : impulseChannels) x[c] = amplitude;
  for (int at = 0; at < frames; at += block)
    effect.Process(&x[static_cast<size_t>(at) * channels], std::min(block, frames - at));
  return x;
}

std::vector<double> Channel(const std::vector<float>& interleaved, int channels, int channel) {
  std::vector<double> out;
  out.reserve(interleaved.size() / channels);
  // Every channels-th sample from offset `channel`, widened to double.
  for (size_t i = channel; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

double DecayTime(const std::vector<double>& response, int rate, double lowDb) {
  std::vector<double> edc(response.size());
  double sum = 0.0;
  // Backward integration: edc[i] holds the energy from sample i to the end, so edc[0] is the total
  // and the curve never rises.
  for (size_t i = response.size(); i-- > 0;) {
    sum += response[i] * response[i];
    edc[i] = sum;
  }
  // An all-zero response has no decay; returning 0 avoids taking the log of 0/0.
  if (sum <= 0.0) return 0.0;
  // Least squares of dB against time over the stretch between -5 dB and lowDb.
  double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
  for (size_t i = 0; i < edc.size(); ++i) {
    const double db = 10.0 * std::log10(edc[i] / edc[0]);
    if (db > -5.0) continue;
    // Since the curve only falls, the first point below lowDb ends the fitted stretch; points
    // above -5 dB are skipped.
    if (db < lowDb) break;
    const double t = static_cast<double>(i) / rate;
    n += 1;
    st += t;
    sd += db;
    stt += t * t;
    std_ += t * db;
  }
  // A line needs at least two points, and with fewer the denominator below would be zero.
  if (n < 2) return 0.0;
  // Ordinary least-squares slope; for example a fall from -5 to -35 dB over 0.5 s gives -60 dB/s
  // and so a decay time of 1 s.
  const double slope = (n * std_ - st * sd) / (n * stt - st * st);  // dB per second
  return -60.0 / slope;
}

std::vector<double> Band(const std::vector<double>& response, int rate, double center,
                         double octaves) {
  // Band-pass of the audio EQ cookbook (0 dB at the centre), twice over for steeper skirts.
  const double w0 = 2.0 * std::numbers::pi * center / rate;
  // Bandwidth in octaves turned into the cookbook's alpha; wider bands give larger alpha and lower
  // selectivity.
  const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / std::sin(w0));
  const double a0 = 1.0 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0,
               a2 = (1.0 - alpha) / a0;
  std::vector<double> y = response;
  // The second pass runs over the first pass's output, doubling the attenuation in dB away from
  // the centre while the centre gain stays 0 dB.
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      // The cookbook band-pass has b1 = 0, so x1 only shifts into x2 and never enters the sum.
      const double out = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  return y;
}

namespace {

// Amplitude of the component at `freq` in frames [from, to) of one channel.
double Amplitude(const std::vector<float>& x, int channels, int channel, size_t from, size_t to,
                 double freq, int rate) {
  // Correlates the stretch with a complex exponential at `freq`; a sine of amplitude A over N
  // frames gives |acc| close to A*N/2, hence the factor 2/N.
  std::complex<double> acc = 0.0;
  for (size_t n = from; n < to; ++n)
    acc += static_cast<double>(x[n * channels + channel]) *
           std::polar(1.0, -2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate);
  return 2.0 * std::abs(acc) / static_cast<double>(to - from);
}

}  // namespace

std::vector<double> SineGainDb(tb::audio::Effect& effect, int rate, int channels, double freq,
                               double amplitude, double settle, double measure) {
  // The first `settle` seconds are left out of the measurement so filter transients have died
  // away.
  const size_t from = static_cast<size_t>(settle * rate);
  const size_t frames = from + static_cast<size_t>(measure * rate);
  std::vector<float> x(frames * channels);
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c)
      x[n * channels + c] = static_cast<float>(
          amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate));
  // The input is kept and measured over the same frames, so the window's error at `freq` largely
  // cancels in the ratio.
  const std::vector<float> in = x;
  for (size_t at = 0; at < frames; at += 1024)
    effect.Process(&x[at * channels], static_cast<int>(std::min<size_t>(1024, frames - at)));
  std::vector<double> gains;
  for (int c = 0; c < channels; ++c)
    gains.push_back(20.0 * std::log10(Amplitude(x, channels, c, from, frames, freq, rate) /
                                      Amplitude(in, channels, c, from, frames, freq, rate)));
  return gains;
}

double PeakDb(const std::vector<float>& interleaved, int channels, int channel, size_t fromFrame,
              size_t toFrame) {
  float peak = 0.0f;
  for (size_t n = fromFrame; n < toFrame; ++n)
    peak = std::max(peak, std::fabs(interleaved[n * channels + channel]));
  // A stretch of zeros gives a peak of 0 and so -infinity dB.
  return 20.0 * std::log10(peak);
}

double EnergyDb(const std::vector<double>& x) {
  double e = 0.0;
  for (double v : x) e += v * v;
  // Energy is the plain sum of squares, in dB against 1; comparisons subtract two such values.
  return 10.0 * std::log10(e);
}

}  // namespace tb::test::fx
