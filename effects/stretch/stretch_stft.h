#pragma once
// The short-time transform inside the stretch engine: a ring of recent multichannel input, one
// windowed block of one channel turned into a half-bin spectrum on request, a spectrum turned
// back into a windowed block that is overlap-added into an output ring, and output read from
// that ring divided by the accumulated window products. Kaiser windows, normalised so that the
// squared windows of all overlapping blocks sum to one. Band b of a spectrum stands for
// (b + 0.5) / fftSamples cycles per sample. No allocation after configuration; not thread-safe.
#include <complex>
#include <cstddef>
#include <vector>

#include "effects/stretch/stretch_fft.h"

namespace tb::stretch {

// The input ring: write position and inputChannels x inputLength samples, channel-major.
struct StretchInputRing {
  size_t pos = 0;
  std::vector<float> buffer;
};

// The output ring: read position, outputChannels x blockSamples samples (channel-major) and the
// sum of window products at each position.
struct StretchOutputRing {
  size_t pos = 0;
  std::vector<float> buffer;
  std::vector<float> windowProducts;
};

class StretchStft {
 public:
  // The FFT size for a block: a power of two times 1, 2, 3, 4, 5, 6 or 8, at least the block.
  static size_t FftSizeFor(size_t blockSamples);

  // Sizes the rings, windows and FFT. Channel counts and blockSamples of 0 throw
  // std::invalid_argument. Call SetInterval and Reset before use.
  void Configure(size_t inputChannels, size_t outputChannels, size_t blockSamples,
                 size_t extraInputHistory);
  // The hop and the Kaiser windows; an interval of 0 or above the block throws
  // std::invalid_argument.
  void SetInterval(size_t interval);
  // Empties both rings and primes the window products with the steady-state sums times
  // `productWeight` (a small weight makes the first output after a reset come in softly).
  void Reset(float productWeight);
  // Adds one block's analysis x synthesis window products at the output position.
  void AddWindowProducts();

  // Writes `length` samples of a channel at inputPos + offset (wrapping); the caller advances
  // the ring position afterwards.
  void WriteInput(size_t channel, size_t offset, size_t length, const float* data);
  // Spectrum of the block of one channel ending samplesInPast samples before the input position.
  void Analyse(size_t channel, size_t samplesInPast);
  // Overlap-adds the channel's spectrum, back in time, at the output position (channel 0 also
  // adds the window products).
  void Synthesise(size_t channel);
  void ReadOutput(size_t channel, size_t offset, size_t length, float* out) const;
  // Clears `samples` ring positions from the output position on and moves past them.
  void MoveOutput(size_t samples);

  StretchInputRing& InputRing() { return input_; }
  StretchOutputRing& OutputRing() { return output_; }
  std::complex<float>* Spectrum(size_t channel) { return spectrum_.data() + channel * bands_; }

  size_t InputChannels() const { return inputChannels_; }
  size_t OutputChannels() const { return outputChannels_; }
  size_t InputLength() const { return inputLength_; }
  size_t BlockSamples() const { return blockSamples_; }
  size_t FftSamples() const { return fftSamples_; }
  size_t Bands() const { return bands_; }
  size_t DefaultInterval() const { return defaultInterval_; }
  size_t AnalysisOffset() const { return analysisOffset_; }
  size_t SynthesisOffset() const { return synthesisOffset_; }
  const std::vector<float>& AnalysisWindow() const { return analysisWindow_; }
  const std::vector<float>& SynthesisWindow() const { return synthesisWindow_; }

 private:
  StretchInputRing input_;
  StretchOutputRing output_;
  size_t inputChannels_ = 0;
  size_t outputChannels_ = 0;
  size_t inputLength_ = 0;
  size_t blockSamples_ = 0;
  size_t fftSamples_ = 0;
  size_t bands_ = 0;
  size_t defaultInterval_ = 0;
  std::vector<float> analysisWindow_;
  std::vector<float> synthesisWindow_;
  size_t analysisOffset_ = 0;
  size_t synthesisOffset_ = 0;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> timeBuffer_;
  StretchRealFft fft_;
};

}  // namespace tb::stretch
