#pragma once
// Fixtures of the tag tests: hand-built tag blocks (name=value lists, ID3v2 tags of each
// version), an item opened from such blocks the way the player opens a file (a decoding source
// behind the tempo processor), and a catcher of what the playback code says.
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/tags.h"

namespace tb::test {

// "A=1\0B=2\0\0": NUL-ended texts and the empty text that ends the list.
std::string List(const std::vector<std::string>& entries);

// Flags of Id3v2Tag.
constexpr int kUnsyncTag = 1;       // the whole tag unsynchronised (versions 2.2, 2.3)
constexpr int kExtendedHeader = 2;  // an extended header before the frames
constexpr int kUnsyncFrames = 4;    // version 2.4: each frame unsynchronised, with its length
constexpr int kPlainSizes = 8;      // version 2.4: frame sizes as plain 32-bit numbers, as some
                                    // encoders write them, instead of synchsafe ones
constexpr int kFlagOnlyExtendedHeader = 16;  // the extended-header flag set, no header written

// A whole ID3v2 tag of `version` with the frames (id, body) in order and a little padding.
std::string Id3v2Tag(int version, const std::vector<std::pair<std::string, std::string>>& frames,
                     int flags = 0);

struct FixtureOptions {
  double seconds = 10;  // length; below 0 a live stream without one
  int rate = 8000;
  int channels = 2;
  float bitrate = 0;  // kbps the source reports, 0 none
};

// Opens silent audio carrying `tags` as the current item: its streams and the tempo processor
// set as the file opener sets them.
void OpenTagFixture(const audio::TagBlocks& tags, const FixtureOptions& options = {});

// Switches the speech queue on with a drain request that does nothing, so announcements wait
// in the queue until Take reads them.
class SpeechCatcher {
 public:
  void Start();
  void Stop();
  // The queued texts, oldest first, each after "! " (interrupting) or "+ ".
  std::vector<std::string> Take();
};

}  // namespace tb::test
