#pragma once
// Two sample callbacks of the play stream, run on the mixing thread for every block:
//  - SoftwareVolumeDsp, the output volume with mute, squared so that the volume steps sound even
//    (50 % is a gain of 0.25, 400 % a gain of 16). With LegacyVolume the stream's volume
//    attribute does the work instead and the callback leaves blocks alone. The float samples are
//    not limited here: the output and the encoders saturate when they turn them into integers.
//  - StereoWidthDsp, the stereo width of parameter 26 on the mid and side of each left-right pair:
//    the front pair of every stream of two channels or more, and in 5.1 and 7.1 (6 and 8
//    channels, in the usual order front, centre, LFE, back, side) the back and side pairs too;
//    centre and LFE stay as they are, and mono is left alone.
// Both only read single values that the UI thread writes whole; no lock, no allocation.
#include <cstdint>

#include "platform/audio/engine.h"

// Runs after every other piece of the chain.
constexpr int kSoftwareVolumePriority = -2000000000;

void SoftwareVolumeDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                       uint32_t bytes, void* user);

// `user` carries the stream's channel count (ChannelCountUser).
void StereoWidthDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                    uint32_t bytes, void* user);

// The user value of a callback that needs the stream's channel count: the count itself, so the
// callback never has to ask the engine (and take its locks) on the mixing thread.
inline void* ChannelCountUser(int channels) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(channels));
}
inline int ChannelCountOf(void* user) {
  return static_cast<int>(reinterpret_cast<intptr_t>(user));
}
