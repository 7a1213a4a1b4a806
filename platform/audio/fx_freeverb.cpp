// Freeverb, the public-domain reverb of eight parallel low-pass feedback combs and four series
// allpasses per side, with its tunings (given at 44.1 kHz, scaled to the stream's rate) and its
// mapping of room size to comb feedback (0.7..0.98) and of damping to the combs' low-pass.
// Channels are taken in pairs, each pair with a left and a right tank fed by the pair's sum; a
// last odd channel has a tank of its own. Width mixes the two tanks of a pair.
#include <array>

#include "platform/audio/fx_dsp.h"
#include "platform/audio/fx_internal.h"

namespace tb::audio::fx {
namespace {

constexpr int kCombs = 8;
constexpr int kAllpasses = 4;
constexpr std::array<int, kCombs> kCombTuning = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, kAllpasses> kAllpassTuning = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kTuningRate = 44100.0;
constexpr float kInputGain = 0.015f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;

// One side: the combs in parallel, then the allpasses in series.
class Tank {
 public:
  void Allocate(int rate, int spread) {
    const double k = rate / kTuningRate;
    for (int i = 0; i < kCombs; ++i)
      combs_[i].Allocate(static_cast<size_t>(std::lround((kCombTuning[i] + spread) * k)));
    for (int i = 0; i < kAllpasses; ++i)
      allpasses_[i].Allocate(static_cast<size_t>(std::lround((kAllpassTuning[i] + spread) * k)));
  }

  void Clear() {
    for (auto& c : combs_) c.Clear();
    for (auto& a : allpasses_) a.Clear();
    combState_.fill(0.0f);
  }

  float Run(float in, float feedback, float damp) {
    float out = 0.0f;
    for (int i = 0; i < kCombs; ++i) {
      DelayLine& line = combs_[i];
      const float y = line.Read(line.Length());
      combState_[i] = Flush(y * (1.0f - damp) + combState_[i] * damp);
      line.Write(in + combState_[i] * feedback);
      out += y;
    }
    for (auto& line : allpasses_) {
      const float delayed = line.Read(line.Length());
      line.Write(out + delayed * kAllpassFeedback);
      out = delayed - out;
    }
    return out;
  }

 private:
  std::array<DelayLine, kCombs> combs_;
  std::array<float, kCombs> combState_{};
  std::array<DelayLine, kAllpasses> allpasses_;
};

class Freeverb final : public EffectWith<FreeverbParams, EffectType::Freeverb> {
 public:
  Freeverb(int rate, int channels) : channels_(channels), tanks_(channels) {
    for (int c = 0; c < channels; ++c) tanks_[c].Allocate(rate, (c & 1) ? kStereoSpread : 0);
    Apply();
  }

  void Process(float* x, int frames) override {
    for (int n = 0; n < frames; ++n, x += channels_) {
      int c = 0;
      for (; c + 1 < channels_; c += 2) {
        const float in = (x[c] + x[c + 1]) * kInputGain;
        const float left = tanks_[c].Run(in, feedback_, damp_);
        const float right = tanks_[c + 1].Run(in, feedback_, damp_);
        x[c] = x[c] * dry_ + left * wet1_ + right * wet2_;
        x[c + 1] = x[c + 1] * dry_ + right * wet1_ + left * wet2_;
      }
      if (c < channels_) {
        // A channel without a partner: the pair's sum of two equal sides, one tank.
        const float tank = tanks_[c].Run(2.0f * x[c] * kInputGain, feedback_, damp_);
        x[c] = x[c] * dry_ + tank * params_.wetMix;
      }
    }
  }

  void Reset() override {
    for (auto& t : tanks_) t.Clear();
  }

 private:
  int channels_;
  std::vector<Tank> tanks_;
  float feedback_ = 0.0f;
  float damp_ = 0.0f;
  float dry_ = 0.0f;
  float wet1_ = 0.0f;
  float wet2_ = 0.0f;

  bool Accepts(const FreeverbParams& r) const override {
    return InRange(r.dryMix, 0.0f, 1.0f) && InRange(r.wetMix, 0.0f, 3.0f) &&
           InRange(r.roomSize, 0.0f, 1.0f) && InRange(r.damp, 0.0f, 1.0f) &&
           InRange(r.width, 0.0f, 1.0f) && r.mode == 0 && r.channel == kAllChannels;
  }

  void Apply() override {
    feedback_ = params_.roomSize * kRoomScale + kRoomOffset;
    damp_ = params_.damp * kDampScale;
    dry_ = params_.dryMix;
    wet1_ = params_.wetMix * (params_.width / 2.0f + 0.5f);
    wet2_ = params_.wetMix * ((1.0f - params_.width) / 2.0f);
  }
};

}  // namespace

std::unique_ptr<Effect> MakeFreeverb(int rate, int channels) {
  return std::make_unique<Freeverb>(rate, channels);
}

}  // namespace tb::audio::fx
