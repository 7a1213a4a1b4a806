// One peaking equaliser band: the biquad of the audio EQ cookbook (R. Bristow-Johnson), whose
// gain at the centre is exactly the band's gain and which tends to 0 dB away from it. The width is
// given in octaves or, with a bandwidth of 0, as Q. Octaves are those of the analogue band the
// filter is made from: the cookbook's correction for the frequency warp of the bilinear transform
// grows without bound towards half the rate (a treble band on a low-rate stream would boost every
// frequency), so it is left out, and a band near the top comes out narrower instead. Coefficients and state are double: a band at
// a few tens of hertz puts the poles so near the unit circle that float would misplace them.
#include <numbers>

#include "platform/audio/fx_dsp.h"
#include "platform/audio/fx_internal.h"

namespace tb::audio::fx {
namespace {

constexpr double kMaxCenterFraction = 0.49;  // of the rate

class PeakEq final : public EffectWith<PeakEqParams, EffectType::PeakEq> {
 public:
  PeakEq(int rate, int channels) : rate_(rate), channels_(channels), state_(2 * channels) {
    Apply();
  }

  void Process(float* x, int frames) override {
    for (int n = 0; n < frames; ++n, x += channels_) {
      for (int c = 0; c < channels_; ++c) {
        // Transposed direct form II.
        double& s1 = state_[2 * c];
        double& s2 = state_[2 * c + 1];
        const double in = x[c];
        const double y = b0_ * in + s1;
        s1 = b1_ * in - a1_ * y + s2;
        s2 = b2_ * in - a2_ * y;
        // Flushed together: zeroing one state alone near a zero crossing would feed the
        // resonance and keep it ringing at that level for ever.
        if (Flush(s1) == 0.0 && Flush(s2) == 0.0) s1 = s2 = 0.0;
        x[c] = static_cast<float>(y);
      }
    }
  }

  void Reset() override { std::fill(state_.begin(), state_.end(), 0.0); }

 private:
  int rate_;
  int channels_;
  std::vector<double> state_;  // two per channel
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;

  bool Accepts(const PeakEqParams& r) const override {
    return r.band == 0 && InRange(r.bandwidth, 0.0f, 10.0f) && InRange(r.q, 0.0f, 100.0f) &&
           (r.bandwidth > 0.0f || r.q > 0.0f) && r.center > 0.0f &&
           InRange(r.center, 0.0f, static_cast<float>(kMaxEffectRate)) &&
           InRange(r.gain, -15.0f, 15.0f) && r.channel == kAllChannels;
  }

  void Apply() override {
    const double f0 = std::min<double>(params_.center, kMaxCenterFraction * rate_);
    const double w0 = 2.0 * std::numbers::pi * f0 / rate_;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double alpha =
        params_.bandwidth > 0.0f
            ? sn * std::sinh(std::numbers::ln2 / 2.0 * params_.bandwidth)
            : sn / (2.0 * params_.q);
    const double a = std::pow(10.0, params_.gain / 40.0);
    const double a0 = 1.0 + alpha / a;
    b0_ = (1.0 + alpha * a) / a0;
    b1_ = -2.0 * cs / a0;
    b2_ = (1.0 - alpha * a) / a0;
    a1_ = -2.0 * cs / a0;
    a2_ = (1.0 - alpha / a) / a0;
  }
};

}  // namespace

std::unique_ptr<Effect> MakePeakEq(int rate, int channels) {
  return std::make_unique<PeakEq>(rate, channels);
}

}  // namespace tb::audio::fx
