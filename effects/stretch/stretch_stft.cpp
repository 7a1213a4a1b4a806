// Short-time transform of the stretch engine: rings, Kaiser windows, analysis and synthesis.
//
// A block is rotated so that its window's peak lands on sample 0 before the transform, the part
// that wraps around negated (the half-bin-shifted transform is anti-periodic), and rotated back
// the same way after the inverse; so a spectrum's phases are measured at the window's peak.
#include "effects/stretch/stretch_stft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tb::stretch {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0, as its power series.
double BesselI0(double z) {
  // Adds terms (z²/4)^n / (n!)², each from the last divided by n², and stops at the first term of
  // at most 1e-4, which it leaves out; z = 0 gives 1.
  const double quarterSquare = z * z / 4;
  double sum = 1;
  double term = 1;
  for (double n = 1;; n += 1) {
    term *= quarterSquare / (n * n);
    if (term <= 1e-4) break;
    sum += term;
  }
  return sum;
}

}  // namespace

size_t StretchStft::FftSizeFor(size_t blockSamples) {
  // b is a quarter of the block, rounded up; c is a power of two, at least 16 unless b is smaller,
  // with 8c ≥ b, so m = ceil(b / c) is 1 to 8, and 7 is raised to 8 to keep the odd part 1, 3 or
  // 5. Example: 440 samples give b = 110, c = 16, m = 7 → 8, so 512.
  const size_t b = ((blockSamples + 1) / 2 + 1) / 2;
  size_t c = 1;
  while (c < b && c < 16) c *= 2;
  while (8 * c < b) c *= 2;
  size_t m = (b + c - 1) / c;
  if (m == 7) m = 8;
  return 4 * c * m;
}

void StretchStft::Configure(size_t inputChannels, size_t outputChannels, size_t blockSamples,
                            size_t extraInputHistory) {
  if (inputChannels == 0 || outputChannels == 0) {
    throw std::invalid_argument("short-time transform needs at least one channel");
  }
  if (blockSamples == 0) throw std::invalid_argument("short-time transform block of 0 samples");
  const size_t fftSamples = FftSizeFor(blockSamples);
  fft_.Plan(fftSamples);

  inputChannels_ = inputChannels;
  outputChannels_ = outputChannels;
  blockSamples_ = blockSamples;
  fftSamples_ = fftSamples;
  bands_ = fftSamples / 2;
  inputLength_ = blockSamples + extraInputHistory;
  defaultInterval_ = 0;
  analysisOffset_ = synthesisOffset_ = blockSamples / 2;

  input_.pos = 0;
  input_.buffer.assign(inputChannels * inputLength_, 0.0f);
  output_.pos = 0;
  output_.buffer.assign(outputChannels * blockSamples, 0.0f);
  output_.windowProducts.assign(blockSamples, 0.0f);
  // Sized for the larger channel count, so Spectrum serves both input and output channels.
  spectrum_.assign(std::max(inputChannels, outputChannels) * bands_, {0.0f, 0.0f});
  timeBuffer_.assign(fftSamples, 0.0f);
  analysisWindow_.assign(blockSamples, 0.0f);
  synthesisWindow_.assign(blockSamples, 0.0f);
}

void StretchStft::SetInterval(size_t interval) {
  if (interval == 0 || interval > blockSamples_) {
    throw std::invalid_argument("short-time transform interval must be 1 .. the block length");
  }
  defaultInterval_ = interval;
  const size_t block = blockSamples_;

  // Kaiser shape from the overlap: wider for more overlap.
  const double overlap = double(block) / double(interval);
  // Example: block 1024 with interval 256 gives overlap 4, d ≈ 4.16 and beta ≈ 5.74; an interval
  // equal to the block gives d = 2, beta = 0 and a flat window.
  double d = 8 / ((overlap + 3) * (overlap + 3)) + overlap + 0.25 * std::max(0.0, 3 - overlap);
  d = std::max(d, 2.0);
  const double beta = kPi * std::sqrt(d * d / 4 - 1);
  const double scale = 1 / BesselI0(beta);
  // Odd blocks put r = 0 on sample (block − 1)/2; even blocks put it on block/2, with sample 0 at
  // r = −1.
  const double centring = (block % 2 == 1) ? 1 : 0;
  std::vector<double> window(block);
  for (size_t i = 0; i < block; ++i) {
    const double r = (2 * double(i) + centring) / double(block) - 1;
    window[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) * scale;
  }

  // Normalise each hop phase so that the squares of the overlapping windows sum to one.
  for (size_t j = 0; j < interval; ++j) {
    double sum = 0;
    // Positions j, j + interval, … fall on one output sample from successive blocks; since I0 is
    // at least 1, the sum stays above zero.
    for (size_t i = j; i < block; i += interval) sum += window[i] * window[i];
    const double factor = 1 / std::sqrt(sum);
    for (size_t i = j; i < block; i += interval) window[i] *= factor;
  }

  for (size_t i = 0; i < block; ++i) analysisWindow_[i] = synthesisWindow_[i] = float(window[i]);
  // Keeps block/2 unless some sample is larger, then takes the first largest; both windows hold
  // the same values, so the two offsets match.
  auto peakOf = [block](const std::vector<float>& w) {
    size_t peak = block / 2;
    for (size_t i = 0; i < block; ++i) {
      if (w[i] > w[peak]) peak = i;
    }
    return peak;
  };
  analysisOffset_ = peakOf(analysisWindow_);
  synthesisOffset_ = peakOf(synthesisWindow_);
}

void StretchStft::Reset(float productWeight) {
  // With a zeroed ring and the write position one block in, a block ending at that position starts
  // at ring index 0.
  input_.pos = blockSamples_;
  output_.pos = 0;
  std::fill(input_.buffer.begin(), input_.buffer.end(), 0.0f);
  std::fill(output_.buffer.begin(), output_.buffer.end(), 0.0f);
  std::fill(spectrum_.begin(), spectrum_.end(), std::complex<float>(0.0f, 0.0f));
  std::vector<float>& products = output_.windowProducts;
  std::fill(products.begin(), products.end(), 0.0f);
  AddWindowProducts();
  // Each entry then holds the sum of all the blocks that overlap it in steady state.
  for (long i = long(blockSamples_) - long(defaultInterval_) - 1; i >= 0; --i) {
    products[size_t(i)] += products[size_t(i) + defaultInterval_];
  }
  // The floor keeps ReadOutput's division finite when productWeight is 0.
  for (float& p : products) p = p * productWeight + 1e-30f;
}

void StretchStft::AddWindowProducts() {
  const long block = long(blockSamples_);
  // Analysis sample analysisOffset and synthesis sample synthesisOffset both meet time 0, so
  // synthesis sample i pairs with analysis sample i − shift; the loop keeps only indices valid for
  // both.
  const long shift = long(synthesisOffset_) - long(analysisOffset_);
  // The gain matches the unnormalised forward-then-inverse round trip.
  const float gain = float(fftSamples_);
  size_t p = (output_.pos + size_t(std::max(0L, shift))) % blockSamples_;
  for (long i = std::max(0L, shift); i < std::min(block, block + shift); ++i) {
    output_.windowProducts[p] += analysisWindow_[size_t(i - shift)] * synthesisWindow_[size_t(i)] *
                                 gain;
    if (++p == blockSamples_) p = 0;
  }
}

void StretchStft::WriteInput(size_t channel, size_t offset, size_t length, const float* data) {
  float* ring = input_.buffer.data() + channel * inputLength_;
  size_t p = (input_.pos + offset) % inputLength_;
  for (size_t i = 0; i < length; ++i) {
    ring[p] = data[i];
    if (++p == inputLength_) p = 0;
  }
}

void StretchStft::Analyse(size_t channel, size_t samplesInPast) {
  const float* ring = input_.buffer.data() + channel * inputLength_;
  const size_t block = blockSamples_;
  const size_t offset = analysisOffset_;
  size_t p = (input_.pos + 2 * inputLength_ - block - samplesInPast) % inputLength_;
  float* time = timeBuffer_.data();
  for (size_t i = 0; i < offset; ++i) {
    time[fftSamples_ - offset + i] = -analysisWindow_[i] * ring[p];
    if (++p == inputLength_) p = 0;
  }
  for (size_t i = offset; i < block; ++i) {
    time[i - offset] = analysisWindow_[i] * ring[p];
    if (++p == inputLength_) p = 0;
  }
  // Example: block 6, offset 3, 8 FFT samples: samples 0–2 go negated to time[5..7], samples 3–5
  // to time[0..2], and time[3..4] is zeroed, which clears what the last inverse left there.
  std::fill(time + (block - offset), time + (fftSamples_ - offset), 0.0f);
  fft_.Forward(time, Spectrum(channel));
}

void StretchStft::Synthesise(size_t channel) {
  // Products go in once per block, on channel 0, not once per channel.
  if (channel == 0) AddWindowProducts();
  fft_.Inverse(Spectrum(channel), timeBuffer_.data());
  float* ring = output_.buffer.data() + channel * blockSamples_;
  const float* time = timeBuffer_.data();
  const size_t offset = synthesisOffset_;
  size_t p = output_.pos;
  for (size_t i = 0; i < offset; ++i) {
    ring[p] += -synthesisWindow_[i] * time[fftSamples_ + i - offset];
    if (++p == blockSamples_) p = 0;
  }
  for (size_t i = offset; i < blockSamples_; ++i) {
    ring[p] += synthesisWindow_[i] * time[i - offset];
    if (++p == blockSamples_) p = 0;
  }
}

void StretchStft::ReadOutput(size_t channel, size_t offset, size_t length, float* out) const {
  const float* ring = output_.buffer.data() + channel * blockSamples_;
  size_t p = (output_.pos + offset) % blockSamples_;
  for (size_t i = 0; i < length; ++i) {
    // Dividing by the summed products removes both the window weighting and the FFT gain.
    out[i] = ring[p] / output_.windowProducts[p];
    if (++p == blockSamples_) p = 0;
  }
}

void StretchStft::MoveOutput(size_t samples) {
  size_t p = output_.pos;
  for (size_t i = 0; i < samples; ++i) {
    // The cleared positions come back as the last samples of the next block written from the new
    // position, so that block adds onto zero; products get the same 1e-30 floor as Reset.
    for (size_t c = 0; c < outputChannels_; ++c) output_.buffer[c * blockSamples_ + p] = 0.0f;
    output_.windowProducts[p] = 1e-30f;
    if (++p == blockSamples_) p = 0;
  }
  output_.pos = p;
}

}  // namespace tb::stretch
