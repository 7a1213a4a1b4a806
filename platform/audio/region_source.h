#pragma once
// A stretch of another source played as a source of its own: the frames from `start` to `end` of
// the inner source's timeline, with a timeline of its own that starts at 0. A track of a CUE
// sheet over one audio file is such a stretch of that file.
#include <cstdint>
#include <string>

#include "platform/audio/source.h"

namespace tb::audio {

// `end` is clamped to the inner source's length; -1 is its end, wherever that turns out to be. The region's tags are `tags` (a
// TagKind::Ogg list) and no other kind, so the whole file's tags never stand for the region's.
// Null when the inner source can't be placed at `start` or the region would be empty.
SourcePtr MakeRegionSource(SourcePtr inner, int64_t start, int64_t end, std::string tags);

}  // namespace tb::audio
