#pragma once
// The software volume: a sample callback on the play stream that applies PlaybackVolume and
// mute, squared so that the volume steps sound even (50 % is a gain of 0.25). With LegacyVolume
// the stream's volume attribute does the work instead and the callback leaves blocks alone.
#include "platform/audio/engine.h"

// Runs after every other piece of the chain.
constexpr int kSoftwareVolumePriority = -2000000000;

void SoftwareVolumeDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                       uint32_t bytes, void* user);

// Adds the callback to the play stream, or removes it (nothing when it isn't there).
void AttachSoftwareVolume(tb::audio::Handle playStream);
void RemoveSoftwareVolume(tb::audio::Handle playStream);
