// The decay-time reverb: the input (after its input gain) plus the late reverberation network at
// the reverb mix level, decaying in the reverb time at low frequencies and in reverb time x the
// high-frequency ratio at 5 kHz.
#include "platform/audio/fx_internal.h"
#include "platform/audio/fx_late_reverb.h"

namespace tb::audio::fx {
namespace {

constexpr float kHfReference = 5000.0f;  // Hz
constexpr float kDiffusion = 0.6f;

class Reverb final : public EffectWith<ReverbParams, EffectType::Reverb> {
 public:
  Reverb(int rate, int channels) : channels_(channels), late_(rate, channels) {
    late_.SetDiffusion(kDiffusion);
    Apply();
  }

  void Process(float* x, int frames) override {
    for (int n = 0; n < frames; ++n, x += channels_) {
      float sum = 0.0f;
      for (int c = 0; c < channels_; ++c) {
        x[c] *= inGain_;
        sum += x[c];
      }
      late_.Run(sum / static_cast<float>(channels_), x, mixGain_);
    }
  }

  void Reset() override { late_.Clear(); }

 private:
  int channels_;
  LateReverb late_;
  float inGain_ = 1.0f;
  float mixGain_ = 1.0f;

  bool Accepts(const ReverbParams& r) const override {
    return InRange(r.inGain, -96.0f, 0.0f) && InRange(r.reverbMix, -96.0f, 0.0f) &&
           InRange(r.reverbTime, 0.001f, 3000.0f) && InRange(r.highFreqRtRatio, 0.001f, 0.999f);
  }

  void Apply() override {
    inGain_ = DbToGain(params_.inGain);
    mixGain_ = DbToGain(params_.reverbMix);
    late_.SetDecay(params_.reverbTime / 1000.0f, params_.highFreqRtRatio, kHfReference);
  }
};

}  // namespace

std::unique_ptr<Effect> MakeReverb(int rate, int channels) {
  return std::make_unique<Reverb>(rate, channels);
}

}  // namespace tb::audio::fx
