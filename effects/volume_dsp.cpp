/*
 * Scales play-stream samples in software: AttachSoftwareVolume registers SoftwareVolumeDsp as a
 * sample callback and keeps its handle in g_volumeDsp, which RemoveSoftwareVolume uses to detach
 * it and then zeroes.
 */
#include "effects/volume_dsp.h"

#include "app/settings.h"
#include "playback/playback_state.h"

namespace {
tb::audio::Handle g_volumeDsp = 0;
}

void SoftwareVolumeDsp(tb::audio::Handle, tb::audio::Handle, float* buffer, uint32_t bytes, void*) {
  if (LegacyVolume) return;
  const bool muted = g_muted.load(std::memory_order_relaxed);
  const float volume = PlaybackVolume.load(std::memory_order_relaxed);
  if (!muted && volume == 1.0f) return;
  // Example: volume 0.8, unmuted, gives a gain of 0.64; mute gives 0 at any volume.
  const float gain = muted ? 0.0f : volume * volume;
  const uint32_t samples = bytes / sizeof(float);
  for (uint32_t i = 0; i < samples; ++i) buffer[i] *= gain;
}

void AttachSoftwareVolume(tb::audio::Handle playStream) {
  g_volumeDsp =
      tb::audio::AddSampleCallback(playStream, SoftwareVolumeDsp, nullptr, kSoftwareVolumePriority);
}

void RemoveSoftwareVolume(tb::audio::Handle playStream) {
  if (g_volumeDsp != 0) tb::audio::RemoveSampleCallback(playStream, g_volumeDsp);
  g_volumeDsp = 0;
}
