// The volume stage: every sample times the record's gain.
#include "platform/audio/fx_dsp.h"
#include "platform/audio/fx_internal.h"

namespace tb::audio::fx {
namespace {

class Volume final : public EffectWith<VolumeParams, EffectType::Volume> {
 public:
  explicit Volume(int channels) : channels_(channels) {}

  void Process(float* x, int frames) override {
    const float g = params_.volume;
    // Unity gain leaves every sample as it is, so the loop is skipped.
    if (g == 1.0f) return;
    // Samples are interleaved, frames times channels of them; the product is taken in size_t so it
    // cannot overflow an int.
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    for (size_t i = 0; i < n; ++i) x[i] *= g;
  }

  void Reset() override {}

 private:
  int channels_;

  bool Accepts(const VolumeParams& r) const override {
    // Only a record for kAllChannels with a volume from 0 to 16 is accepted.
    return r.channel == kAllChannels && InRange(r.volume, 0.0f, 16.0f);
  }
  // Nothing is derived here: Process reads params_.volume on each call.
  void Apply() override {}
};

}  // namespace

std::unique_ptr<Effect> MakeVolume(int, int channels) { return std::make_unique<Volume>(channels); }

}  // namespace tb::audio::fx
