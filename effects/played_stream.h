#pragma once
// The stream the effects act on, as the player has it: the player installs where it is read
// from when it starts (SetPlayedStreamSource); with nothing installed nothing plays. And the mute
// switch the volume pieces obey, set by the transport and read on the mixing thread.
#include <atomic>

#include "platform/audio/engine.h"

struct PlayedStream {
  tb::audio::Handle handle = 0;  // the channel that plays; 0 when none
  bool live = false;             // a live stream: its tempo and rate stay as they are
  float frequency = 0;           // Hz of the source
};

void SetPlayedStreamSource(PlayedStream (*source)());
PlayedStream CurrentPlayedStream();
inline tb::audio::Handle PlayedStreamHandle() { return CurrentPlayedStream().handle; }

extern std::atomic<bool> g_muted;
