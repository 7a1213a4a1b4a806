// The echo: per channel a delay line of up to 2 s. Each output is dry x input + wet x the line's
// sample of one delay ago; the line takes the input plus feedback x that sample, so echo k comes
// k delays late at wet x feedback^(k-1). In stereo mode the feedback of each channel pair crosses
// to the other side (the first echo stays on its own side, the next ones alternate).
#include "platform/audio/fx_dsp.h"
#include "platform/audio/fx_internal.h"

namespace tb::audio::fx {
namespace {

constexpr double kMaxDelay = 2.0;  // s

class Echo final : public EffectWith<EchoParams, EffectType::Echo> {
 public:
  Echo(int rate, int channels)
      : rate_(rate), channels_(channels), lines_(channels), echoes_(channels) {
    for (auto& l : lines_) l.Allocate(Samples(kMaxDelay, rate));
    Apply();
  }

  void Process(float* x, int frames) override {
    const bool cross = params_.stereo != 0;
    for (int n = 0; n < frames; ++n, x += channels_) {
      for (int c = 0; c < channels_; ++c) echoes_[c] = lines_[c].Read(delay_);
      for (int c = 0; c < channels_; ++c) {
        const int partner = cross ? Partner(c) : c;
        lines_[c].Write(x[c] + params_.feedback * echoes_[partner]);
        x[c] = params_.dryMix * x[c] + params_.wetMix * echoes_[c];
      }
    }
  }

  void Reset() override {
    for (auto& l : lines_) l.Clear();
  }

 private:
  int rate_;
  int channels_;
  std::vector<DelayLine> lines_;
  std::vector<float> echoes_;  // this frame's delayed sample of each channel
  size_t delay_ = 1;          // samples

  // The other channel of c's pair; a last odd channel is its own partner.
  int Partner(int c) const {
    const int other = c ^ 1;
    return other < channels_ ? other : c;
  }

  bool Accepts(const EchoParams& r) const override {
    return InRange(r.dryMix, 0.0f, 1.0f) && InRange(r.wetMix, 0.0f, 1.0f) &&
           InRange(r.feedback, 0.0f, 0.99f) && InRange(r.delay, 0.001f, 2.0f) &&
           (r.stereo == 0 || r.stereo == 1) && r.channel == kAllChannels;
  }

  void Apply() override { delay_ = std::clamp<size_t>(Samples(params_.delay, rate_), 1, lines_[0].Length()); }
};

}  // namespace

std::unique_ptr<Effect> MakeEcho(int rate, int channels) {
  return std::make_unique<Echo>(rate, channels);
}

}  // namespace tb::audio::fx
