// A stream with ICY metadata: the first byte gives the metadata interval and the second the size
// of the pieces the rest arrives in. Every metadata text goes where the player takes it: cleaned,
// its title split into artist and title. A cleaned text holds no control character and stays
// within its length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/audio/url_icy.h"
#include "platform/text/outside_text.h"
#include "playback/track_info.h"

namespace {

void CheckCleanTitle(const std::string& title) {
  size_t characters = 0;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      std::fprintf(stderr, "control byte %#x in a cleaned title\n", byte);
      std::abort();
    }
    if ((byte & 0xC0) != 0x80) ++characters;
  }
  // The cut is marked by one more character.
  if (characters > tb::text::kMaxNameChars + 1) {
    std::fprintf(stderr, "cleaned title of %zu characters\n", characters);
    std::abort();
  }
}

void TakeMetadata(const std::string& text) {
  const std::string meta = tb::audio::CleanIcyMetadata(text);
  const std::string title = GetMetaField(meta, "StreamTitle");
  CheckCleanTitle(title);
  std::string artist, name;
  SplitStreamTitle(title, artist, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  CheckCleanTitle(tb::text::CleanOutsideText(bytes));

  tb::audio::IcyDemuxer demuxer(data[0] % 64 + 1);
  const size_t piece = data[1] % 32 + 1;
  size_t audio = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    demuxer.Feed(
        bytes.substr(at, piece),
        [&audio](std::string_view run) {
          audio += run.size();
          return true;
        },
        TakeMetadata);
  }
  if (audio > bytes.size()) std::abort();
  return 0;
}
