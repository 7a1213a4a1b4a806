#pragma once
// The FFT under the stretch engine's short-time transform.
//  - StretchFft: complex FFT of size M = P x n (P a power of two, n = 1, 3 or 5) on split real and
//    imaginary arrays, planned as a list of steps: a radix-4/radix-2 power-of-two FFT, with a
//    final radix-3 or radix-5 pass for the odd part.
//  - StretchRealFft: real FFT of size N = 2M whose N/2 bins sit half a bin above the usual ones,
//    X[b] = sum over n of t[n] e^(-2 pi i n (b + 0.5) / N), b = 0 .. N/2 - 1.
// Single precision; twiddles are computed in double precision at planning. Nothing is normalised:
// forward then inverse multiplies by the size. No allocation after planning. Not thread-safe.
#include <complex>
#include <cstddef>
#include <vector>

namespace tb::stretch {

class StretchFft {
 public:
  enum class StepKind { WholeFft, SplitParts, PartFft, TwiddleParts, FinalRadix3, FinalRadix5 };
  struct Step {
    StepKind kind;
    size_t parameter;  // PartFft: the part's first position (j x P); otherwise 0
  };

  // Plans for `size` points; a size that is 0 or whose odd part is not 1, 3 or 5 throws
  // std::invalid_argument.
  void Plan(size_t size);

  size_t Size() const { return size_; }
  const std::vector<Step>& Steps() const { return steps_; }

  // Runs one step of the plan, in order, from in (re, im) to out (re, im); in and out must not
  // overlap. Inverse uses conjugated twiddles and butterflies.
  void RunStep(size_t index, bool inverse, const float* inRe, const float* inIm, float* outRe,
               float* outIm);
  void Run(bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm);

 private:
  template <bool Inverse>
  void PowerFft(const float* inRe, const float* inIm, size_t stride, float* outRe, float* outIm,
                float* scratchRe, float* scratchIm, size_t n) const;
  template <bool Inverse>
  void RunStepAs(const Step& step, const float* inRe, const float* inIm, float* outRe,
                 float* outIm);

  size_t size_ = 0;
  size_t powerSize_ = 0;  // P, the largest power of two dividing the size
  size_t oddSize_ = 0;    // n = size / P
  std::vector<float> powerTwiddleRe_, powerTwiddleIm_;  // e^(-2 pi i m / P), m < 3P/4
  std::vector<float> powerScratchRe_, powerScratchIm_;  // P values each
  std::vector<float> mixedTwiddleRe_, mixedTwiddleIm_;  // e^(-2 pi i j k / M), j-major, j >= 1
  std::vector<Step> steps_;
  std::vector<float> scratchRe_, scratchIm_;  // M values each
};

class StretchRealFft {
 public:
  // Plans for N real points: N a multiple of 4 whose half has an odd part of 1, 3 or 5; any
  // other size throws std::invalid_argument.
  void Plan(size_t size);

  size_t Size() const { return size_; }
  // Steps of one transform: the complex plan's length + 2.
  size_t StepCount() const { return fft_.Steps().size() + 2; }

  // One step of the forward transform: N time samples in, N/2 bins out. Steps run in order.
  void ForwardStep(size_t step, const float* time, std::complex<float>* bins);
  // One step of the inverse transform: N/2 bins in, N time samples out (times N).
  void InverseStep(size_t step, const std::complex<float>* bins, float* time);

  void Forward(const float* time, std::complex<float>* bins);
  void Inverse(const std::complex<float>* bins, float* time);

 private:
  size_t size_ = 0;  // N
  size_t half_ = 0;  // M = N / 2
  StretchFft fft_;
  std::vector<float> bufferA_;  // split: M real parts, then M imaginary parts (z before the FFT)
  std::vector<float> bufferB_;  // the same for Z after the FFT
  std::vector<std::complex<float>> preTwiddles_;   // e^(-2 pi i k / N), k < M
  std::vector<std::complex<float>> postTwiddles_;  // e^(-i (pi/2 + 2 pi (k + 0.5) / N)), k <= N/4
};

}  // namespace tb::stretch
