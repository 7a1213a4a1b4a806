// The compressor: feed-forward, with one level for all channels (the largest sample of each
// frame), so that the stereo image stays put. Levels are peak levels in dB of full scale. Above
// the threshold the static curve gives threshold + (level - threshold) / ratio; the gain reduction
// this asks for is smoothed by a peak hold that falls with the release time, followed by a
// smoother of the attack time (both in dB), and the make-up gain is added after.
#include "platform/audio/fx_dsp.h"
#include "platform/audio/fx_internal.h"

namespace tb::audio::fx {
namespace {

constexpr float kFloorDb = -200.0f;

float Coefficient(float ms, int rate) {
  return static_cast<float>(std::exp(-1.0 / (ms / 1000.0 * rate)));
}

class Compressor final : public EffectWith<CompressorParams, EffectType::Compressor> {
 public:
  Compressor(int rate, int channels) : rate_(rate), channels_(channels) { Apply(); }

  void Process(float* x, int frames) override {
    for (int n = 0; n < frames; ++n, x += channels_) {
      float peak = 0.0f;
      for (int c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(x[c]));
      const float level = peak > 0.0f ? std::max(20.0f * std::log10(peak), kFloorDb) : kFloorDb;
      const float over = level - params_.threshold;
      const float reduction = over > 0.0f ? over * slope_ : 0.0f;  // dB

      held_ = Flush(std::max(reduction, release_ * held_ + (1.0f - release_) * reduction));
      smoothed_ = Flush(attack_ * smoothed_ + (1.0f - attack_) * held_);

      const float g = DbToGain(params_.gain - smoothed_);
      for (int c = 0; c < channels_; ++c) x[c] *= g;
    }
  }

  void Reset() override {
    held_ = 0.0f;
    smoothed_ = 0.0f;
  }

 private:
  int rate_;
  int channels_;
  float slope_ = 0.0f;    // dB of reduction per dB above the threshold
  float attack_ = 0.0f;   // one-pole coefficients per frame
  float release_ = 0.0f;
  float held_ = 0.0f;     // dB
  float smoothed_ = 0.0f; // dB

  bool Accepts(const CompressorParams& r) const override {
    return InRange(r.gain, -60.0f, 60.0f) && InRange(r.threshold, -60.0f, 0.0f) &&
           InRange(r.ratio, 1.0f, 100.0f) && InRange(r.attack, 0.01f, 1000.0f) &&
           InRange(r.release, 0.01f, 5000.0f) && r.channel == kAllChannels;
  }

  void Apply() override {
    slope_ = 1.0f - 1.0f / params_.ratio;
    attack_ = Coefficient(params_.attack, rate_);
    release_ = Coefficient(params_.release, rate_);
  }
};

}  // namespace

std::unique_ptr<Effect> MakeCompressor(int rate, int channels) {
  return std::make_unique<Compressor>(rate, channels);
}

}  // namespace tb::audio::fx
