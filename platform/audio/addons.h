#pragma once
// The twelve format add-ons the player has, as this engine has them: each is a
// decoder or feature that is either built in and present or missing from the FFmpeg found at
// run time. The rows come in the player's load order, named as this build provides them,
// for the "Loaded Plugins" report and for the load step that records loaded and failed ones.
#include <string>
#include <vector>

namespace tb::audio {

struct AddonStatus {
  std::string name;  // UTF-8, e.g. "FLAC (FFmpeg flac decoder)"
  bool available;    // the engine can open what this add-on stands for
};

// Probes FFmpeg's decoders and demuxers and the linked MIDI and CD libraries; loads FFmpeg when
// nothing has yet. When FFmpeg cannot be loaded, a thirteenth row says why.
std::vector<AddonStatus> ProbeAddons();

}  // namespace tb::audio
