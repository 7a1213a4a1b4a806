// The feedback delay network of the late reverberation (see fx_late_reverb.h).
#include "platform/audio/fx_late_reverb.h"

namespace tb::audio::fx {
namespace {

// Line lengths at scale 1, in seconds: spread unevenly between 31 and 74 ms, so that the echoes
// of different lines seldom meet.
constexpr std::array<double, LateReverb::kLines> kLineSeconds = {
    0.0313, 0.0379, 0.0417, 0.0473, 0.0539, 0.0591, 0.0677, 0.0733};
constexpr std::array<double, LateReverb::kDiffusers> kDiffuserSeconds = {
    0.0047, 0.0036, 0.0127, 0.0093};

constexpr float kInvSqrt8 = 0.35355339f;

// In place: x := H8 x / sqrt(8), the normalised 8-point Hadamard transform (orthogonal).
void Hadamard8(std::array<float, LateReverb::kLines>& x) {
  for (int span = 1; span < LateReverb::kLines; span *= 2) {
    for (int i = 0; i < LateReverb::kLines; i += 2 * span) {
      for (int j = i; j < i + span; ++j) {
        const float a = x[j];
        const float b = x[j + span];
        x[j] = a + b;
        x[j + span] = a - b;
      }
    }
  }
  for (float& v : x) v *= kInvSqrt8;
}

// Sign of line i in the output of channel c: rows 1..7 of the Hadamard matrix, which are
// orthogonal to one another, so that channels come out decorrelated.
float OutputSign(int c, int i) {
  const int row = c % (LateReverb::kLines - 1) + 1;
  return (__builtin_popcount(static_cast<unsigned>(row & i)) & 1) ? -1.0f : 1.0f;
}

}  // namespace

LateReverb::LateReverb(int rate, int channels) : rate_(rate), channels_(channels) {
  for (int i = 0; i < kLines; ++i) lines_[i].Allocate(Samples(kLineSeconds[i], rate) + 1);
  for (int i = 0; i < kDiffusers; ++i) {
    diffuserLengths_[i] = std::max<size_t>(Samples(kDiffuserSeconds[i], rate), 1);
    diffusers_[i].Allocate(diffuserLengths_[i]);
  }
  UpdateDiffusers();
  signs_.resize(static_cast<size_t>(channels) * kLines);
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < kLines; ++i) signs_[static_cast<size_t>(c) * kLines + i] = OutputSign(c, i);
  UpdateLines();
}

void LateReverb::SetSize(float scale) {
  scale_ = std::clamp(scale, 0.25f, 1.0f);
  UpdateLines();
}

void LateReverb::SetDecay(float t60, float hfRatio, float hfReference) {
  t60_ = t60;
  hfRatio_ = std::min(hfRatio, 1.0f);
  hfReference_ = hfReference;
  UpdateLines();
  UpdateDiffusers();
}

void LateReverb::SetDiffusion(float amount) {
  diffusion_ = std::clamp(amount, 0.0f, 0.75f);
  UpdateDiffusers();
}

void LateReverb::UpdateDiffusers() {
  // An allpass rings on by itself; its gain is held low enough that it dies out in half the
  // decay time, so that a short reverb is not lengthened by its own onset.
  for (int k = 0; k < kDiffusers; ++k) {
    const double ownDecay = DecayGain(2.0 * diffuserLengths_[k], t60_, rate_);
    diffuserGains_[k] = std::min(diffusion_, static_cast<float>(ownDecay));
  }
}

void LateReverb::UpdateLines() {
  for (int i = 0; i < kLines; ++i) {
    lengths_[i] = std::clamp<size_t>(Samples(kLineSeconds[i] * scale_, rate_), 1,
                                     lines_[i].Length());
    const double n = static_cast<double>(lengths_[i]);
    gains_[i] = DecayGain(n, t60_, rate_);
    // The extra loss at the reference: the high-frequency decay's gain over the low one's.
    const double extra = std::pow(10.0, -3.0 * n / (t60_ * rate_) * (1.0 / hfRatio_ - 1.0));
    damping_[i].b = OnePoleForGain(extra, hfReference_, rate_);
  }
}

void LateReverb::Clear() {
  for (auto& l : lines_) l.Clear();
  for (auto& d : diffusers_) d.Clear();
  for (auto& f : damping_) f.state = 0.0f;
}

void LateReverb::Run(float in, float* out, float gain) {
  // Onset diffusion: w = x + g w[n-M], y = w[n-M] - g w.
  float x = in;
  for (int k = 0; k < kDiffusers; ++k) {
    const float delayed = diffusers_[k].Read(diffuserLengths_[k]);
    const float w = x + diffuserGains_[k] * delayed;
    diffusers_[k].Write(w);
    x = delayed - diffuserGains_[k] * w;
  }

  std::array<float, kLines> s;
  for (int i = 0; i < kLines; ++i) s[i] = damping_[i].Run(gains_[i] * lines_[i].Read(lengths_[i]));

  const float* sign = signs_.data();
  for (int c = 0; c < channels_; ++c, sign += kLines) {
    float y = 0.0f;
    for (int i = 0; i < kLines; ++i) y += sign[i] * s[i];
    out[c] += gain * kInvSqrt8 * y;
  }

  Hadamard8(s);
  for (int i = 0; i < kLines; ++i) lines_[i].Write(s[i] + ((i & 1) ? -x : x));
}

}  // namespace tb::audio::fx
