// CUE sheet texts: the parse, and the tag list of each track it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/audio/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<tb::audio::CueSheet> sheet =
      tb::audio::ParseCueSheet(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!sheet) return 0;
  for (const tb::audio::CueTrack& track : sheet->tracks) {
    tb::audio::CueTrackTags(&*sheet, track.number);
  }
  return 0;
}
