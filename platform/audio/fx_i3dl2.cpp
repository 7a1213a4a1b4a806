// The I3DL2 environmental reverb. The direct sound passes at full level; the room effect is the
// input through a low-pass that sets its level at the high-frequency reference (room HF), then a
// pre-delay line from which a few taps make the early reflections (from the reflections delay on)
// and one tap, the reverb delay later, feeds the late reverberation network. Room scales both;
// reflections and reverb scale each beside it. Diffusion sets the onset diffusers, density the
// length of the network's lines.
#include <array>

#include "platform/audio/fx_internal.h"
#include "platform/audio/fx_late_reverb.h"

namespace tb::audio::fx {
namespace {

constexpr double kMaxReflectionsDelay = 0.3;  // s
constexpr double kMaxReverbDelay = 0.1;       // s
constexpr int kTaps = 5;
// Early reflection taps after the first one, in seconds, one set for even and one for odd
// channels so that the two sides of a pair differ, with falling gains of unit total energy.
constexpr std::array<std::array<double, kTaps>, 2> kTapSeconds = {{
    {0.0, 0.0031, 0.0073, 0.0119, 0.0167},
    {0.0013, 0.0052, 0.0091, 0.0143, 0.0191},
}};
constexpr std::array<float, kTaps> kTapGains = {0.649f, 0.519f, 0.422f, 0.325f, 0.260f};
constexpr double kLongestTap = 0.0191;

class I3dl2Reverb final : public EffectWith<I3dl2ReverbParams, EffectType::I3dl2Reverb> {
 public:
  I3dl2Reverb(int rate, int channels)
      : rate_(rate), channels_(channels), late_(rate, channels), taps_(channels * kTaps) {
    preDelay_.Allocate(Samples(kMaxReflectionsDelay + kMaxReverbDelay + kLongestTap, rate) + 2);
    Apply();
  }

  void Process(float* x, int frames) override {
    for (int n = 0; n < frames; ++n, x += channels_) {
      float sum = 0.0f;
      for (int c = 0; c < channels_; ++c) sum += x[c];
      preDelay_.Write(roomHf_.Run(sum / static_cast<float>(channels_)));

      for (int c = 0; c < channels_; ++c) {
        const size_t* tap = &taps_[static_cast<size_t>(c) * kTaps];
        float early = 0.0f;
        for (int k = 0; k < kTaps; ++k) early += kTapGains[k] * preDelay_.Read(tap[k]);
        x[c] += reflectionsGain_ * early;
      }
      late_.Run(preDelay_.Read(lateTap_), x, reverbGain_);
    }
  }

  void Reset() override {
    preDelay_.Clear();
    roomHf_.state = 0.0f;
    late_.Clear();
  }

 private:
  int rate_;
  int channels_;
  LateReverb late_;
  DelayLine preDelay_;
  OnePole roomHf_;
  // Taps are read just after the frame is written, so a tap of d samples reads d + 1 back.
  std::vector<size_t> taps_;  // channels x kTaps
  size_t lateTap_ = 1;
  float reflectionsGain_ = 0.0f;
  float reverbGain_ = 0.0f;

  bool Accepts(const I3dl2ReverbParams& r) const override {
    return r.room >= -10000 && r.room <= 0 && r.roomHf >= -10000 && r.roomHf <= 0 &&
           InRange(r.roomRolloffFactor, 0.0f, 10.0f) && InRange(r.decayTime, 0.1f, 20.0f) &&
           InRange(r.decayHfRatio, 0.1f, 2.0f) && r.reflections >= -10000 &&
           r.reflections <= 1000 && InRange(r.reflectionsDelay, 0.0f, 0.3f) &&
           r.reverb >= -10000 && r.reverb <= 2000 && InRange(r.reverbDelay, 0.0f, 0.1f) &&
           InRange(r.diffusion, 0.0f, 100.0f) && InRange(r.density, 0.0f, 100.0f) &&
           InRange(r.hfReference, 20.0f, 20000.0f);
  }

  void Apply() override {
    const I3dl2ReverbParams& p = params_;
    roomHf_.b = OnePoleForGain(MillibelToGain(static_cast<float>(p.roomHf)), p.hfReference, rate_);
    const float room = MillibelToGain(static_cast<float>(p.room));
    reflectionsGain_ = room * MillibelToGain(static_cast<float>(p.reflections));
    reverbGain_ = room * MillibelToGain(static_cast<float>(p.reverb));
    for (int c = 0; c < channels_; ++c)
      for (int k = 0; k < kTaps; ++k)
        taps_[static_cast<size_t>(c) * kTaps + k] =
            Samples(p.reflectionsDelay + kTapSeconds[c & 1][k], rate_) + 1;
    lateTap_ = Samples(p.reflectionsDelay + p.reverbDelay, rate_) + 1;
    late_.SetDiffusion(0.75f * p.diffusion / 100.0f);
    late_.SetSize(0.25f + 0.75f * p.density / 100.0f);
    late_.SetDecay(p.decayTime, p.decayHfRatio, p.hfReference);
  }
};

}  // namespace

std::unique_ptr<Effect> MakeI3dl2Reverb(int rate, int channels) {
  return std::make_unique<I3dl2Reverb>(rate, channels);
}

}  // namespace tb::audio::fx
