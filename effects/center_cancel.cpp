// Centre cancel. The two channels go through one complex transform (left as the real part,
// right as the imaginary part) and are told apart by the symmetry of real signals' spectra; the
// gains are applied per bin to their mid and side, and one inverse transform brings both back.
#include "effects/center_cancel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"

namespace {

using Complex = std::complex<float>;

std::unique_ptr<CenterCancelProcessor> g_centerCancel;

// The gain of a bin's mid: near 0 where the bin is centred (same level and phase in both
// channels) at the full amount, 1 where it is all side or the channels are out of phase.
// cos(arg L - arg R) comes from L x conj(R), without arc tangents; a silent channel counts as
// phase 0, as atan2(0, 0) gives.
float CentreGain(Complex left, Complex right, float amount) {
  const Complex mid = (left + right) * 0.5f;
  const Complex side = (left - right) * 0.5f;
  const float midLevel = std::sqrt(std::norm(mid));
  const float total = midLevel + std::sqrt(std::norm(side));
  if (total < 1e-10f) return 1.0f;
  const float centre = midLevel / (total + 1e-10f);
  const float leftLevel = std::sqrt(std::norm(left));
  const float rightLevel = std::sqrt(std::norm(right));
  float cosine;
  if (leftLevel > 0.0f && rightLevel > 0.0f) {
    cosine = (left.real() * right.real() + left.imag() * right.imag()) / (leftLevel * rightLevel);
  } else {
    cosine = leftLevel > 0.0f ? left.real() / leftLevel : right.real() / rightLevel;
  }
  const float g = 1.0f - ((cosine * 0.5f + 0.5f) * 0.3f + centre * 0.7f) * amount;
  return std::max(g, 0.0f);
}

}  // namespace

void CenterCancelProcessor::Init(int fftSize) {
  fftSize_ = fftSize;
  hop_ = fftSize / 4;
  const auto n = static_cast<size_t>(fftSize);
  for (auto* v : {&inLeft_, &inRight_, &window_, &timeRe_, &timeIm_, &specRe_, &specIm_}) {
    v->assign(n, 0.0f);
  }
  outLeft_.assign(2 * n, 0.0f);
  outRight_.assign(2 * n, 0.0f);
  // The periodic Hann window: squared (analysis and synthesis), windows a quarter apart add up
  // to exactly 1.5 everywhere, so the scale below gives back the level of what is not cancelled.
  double sumOfSquares = 0;
  for (size_t i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    sumOfSquares += static_cast<double>(window_[i]) * window_[i];
  }
  overlapScale_ = static_cast<float>(hop_ / sumOfSquares);
  fft_.Plan(n);
  Reset();
  initialized_ = true;
}

void CenterCancelProcessor::Reset() {
  for (auto* v : {&inLeft_, &inRight_, &outLeft_, &outRight_}) std::fill(v->begin(), v->end(), 0.0f);
  inputCount_ = 0;
  outputReadPos_ = 0;
  outputAvailable_ = 0;
  transforming_ = false;
}

void CenterCancelProcessor::NarrowTowardsMono(float* stereo, int frames, float amount) const {
  const float keep = 1.0f + amount;
  for (int f = 0; f < frames; ++f) {
    float* x = stereo + 2 * f;
    const float mid = (x[0] + x[1]) * 0.5f;
    x[0] = mid + (x[0] - mid) * keep;
    x[1] = mid + (x[1] - mid) * keep;
  }
}

void CenterCancelProcessor::Process(float* stereo, int frames, float amount) {
  if (!initialized_ || amount == 0.0f) {
    transforming_ = false;
    return;
  }
  if (amount < 0.0f) {
    transforming_ = false;
    NarrowTowardsMono(stereo, frames, amount);
    return;
  }
  if (!transforming_) Reset();
  transforming_ = true;
  const int ring = 2 * fftSize_;
  for (int f = 0; f < frames; ++f) {
    float* x = stereo + 2 * f;
    inLeft_[inputCount_] = x[0];
    inRight_[inputCount_] = x[1];
    if (++inputCount_ == fftSize_) {
      ProcessFrame(amount);
      const int kept = fftSize_ - hop_;
      std::copy(inLeft_.begin() + hop_, inLeft_.end(), inLeft_.begin());
      std::copy(inRight_.begin() + hop_, inRight_.end(), inRight_.begin());
      inputCount_ = kept;
    }
    if (outputAvailable_ <= 0) {
      x[0] = x[1] = 0.0f;
      continue;
    }
    x[0] = outLeft_[outputReadPos_];
    x[1] = outRight_[outputReadPos_];
    outLeft_[outputReadPos_] = outRight_[outputReadPos_] = 0.0f;
    if (++outputReadPos_ == ring) outputReadPos_ = 0;
    --outputAvailable_;
  }
}

void CenterCancelProcessor::ProcessFrame(float amount) {
  const int n = fftSize_;
  for (int i = 0; i < n; ++i) {
    timeRe_[i] = inLeft_[i] * window_[i];
    timeIm_[i] = inRight_[i] * window_[i];
  }
  fft_.Run(false, timeRe_.data(), timeIm_.data(), specRe_.data(), specIm_.data());
  // Z = L + iR: L[k] = (Z[k] + conj Z[n-k]) / 2, R[k] = (Z[k] - conj Z[n-k]) / 2i. The result
  // goes back as Y = L' + iR', whose bin n-k is conj L'[k] + i conj R'[k].
  for (int k = 0; k <= n / 2; ++k) {
    const int mirror = (n - k) % n;
    const Complex z(specRe_[k], specIm_[k]);
    const Complex zm = std::conj(Complex(specRe_[mirror], specIm_[mirror]));
    const Complex left = (z + zm) * 0.5f;
    const Complex right = (z - zm) * Complex(0.0f, -0.5f);
    const float g = CentreGain(left, right, amount);
    const Complex mid = (left + right) * 0.5f * g;
    const Complex side = (left - right) * 0.5f;
    const Complex newLeft = mid + side;
    const Complex newRight = mid - side;
    const Complex y = newLeft + Complex(0.0f, 1.0f) * newRight;
    timeRe_[k] = y.real();
    timeIm_[k] = y.imag();
    if (k != 0 && k != n / 2) {
      const Complex ym = std::conj(newLeft) + Complex(0.0f, 1.0f) * std::conj(newRight);
      timeRe_[mirror] = ym.real();
      timeIm_[mirror] = ym.imag();
    }
  }
  fft_.Run(true, timeRe_.data(), timeIm_.data(), specRe_.data(), specIm_.data());
  const float scale = overlapScale_ / static_cast<float>(n);  // the inverse is not normalised
  const int ring = 2 * n;
  int q = outputReadPos_;
  for (int j = 0; j < n; ++j) {
    outLeft_[q] += specRe_[j] * window_[j] * scale;
    outRight_[q] += specIm_[j] * window_[j] * scale;
    if (++q == ring) q = 0;
  }
  outputAvailable_ += hop_;
}

CenterCancelProcessor* CreateCenterCancelProcessor() {
  if (!g_centerCancel) {
    auto processor = std::make_unique<CenterCancelProcessor>();
    processor->Init(CenterCancelProcessor::kFftSize);
    g_centerCancel = std::move(processor);
  }
  return g_centerCancel.get();
}

CenterCancelProcessor* GetCenterCancelProcessor() { return g_centerCancel.get(); }

void CenterCancelDsp(tb::audio::Handle, tb::audio::Handle, float* buffer, uint32_t bytes,
                     void* user) {
  if (ChannelCountOf(user) != 2) return;
  CenterCancelProcessor* processor = GetCenterCancelProcessor();
  if (processor == nullptr || !processor->Initialized()) return;
  const float amount =
      g_effectParamValues[static_cast<int>(EffectParamId::CenterCancel)].load(
          std::memory_order_relaxed) / 100.0f;
  processor->Process(buffer, static_cast<int>(bytes / (2 * sizeof(float))), amount);
}
