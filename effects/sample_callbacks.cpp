// The software volume and the stereo width.
#include "effects/sample_callbacks.h"

#include "app/settings.h"
#include "effects/effect_params.h"
#include "effects/played_stream.h"

// Gain is volume squared: 0.5 gives 0.25, and mute gives 0.
void SoftwareVolumeDsp(tb::audio::Handle, tb::audio::Handle, float* buffer, uint32_t bytes, void*) {
  if (LegacyVolume) return;
  const bool muted = g_muted.load(std::memory_order_relaxed);
  const float volume = PlaybackVolume.load(std::memory_order_relaxed);
  // Full volume, unmuted, leaves the block untouched.
  if (!muted && volume == 1.0f) return;
  const float gain = muted ? 0.0f : volume * volume;
  // Counts samples over all channels, since every channel takes the same gain.
  const uint32_t samples = bytes / sizeof(float);
  for (uint32_t i = 0; i < samples; ++i) buffer[i] *= gain;
}

namespace {

void WidenPair(float* buffer, uint32_t frames, int channels, int left, float width) {
  for (uint32_t f = 0; f < frames; ++f) {
    float* l = buffer + static_cast<size_t>(f) * channels + left;
    // Mid is the average and side the half difference scaled by width: l=1, r=0 at width 2 give
    // 1.5 and -0.5; width 0 makes both the mid.
    const float mid = (l[0] + l[1]) * 0.5f;
    const float side = (l[0] - l[1]) * 0.5f * width;
    l[0] = mid + side;
    l[1] = mid - side;
  }
}

}  // namespace

void StereoWidthDsp(tb::audio::Handle, tb::audio::Handle, float* buffer, uint32_t bytes,
                    void* user) {
  const int channels = ChannelCountOf(user);
  if (channels < 2) return;
  // The parameter is in percent: 150 gives a width of 1.5, and 100 returns at once.
  const float width =
      g_effectParamValues[static_cast<int>(EffectParamId::StereoWidth)].load(
          std::memory_order_relaxed) / 100.0f;
  if (width == 1.0f) return;
  const uint32_t frames = bytes / (static_cast<uint32_t>(channels) * sizeof(float));
  WidenPair(buffer, frames, channels, 0, width);
  if (channels == 6 || channels == 8) WidenPair(buffer, frames, channels, 4, width);
  if (channels == 8) WidenPair(buffer, frames, channels, 6, width);
}
