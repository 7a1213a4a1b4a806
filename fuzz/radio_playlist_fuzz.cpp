// Playlist links' answers, PLS, M3U and ASX: all entries and the first stream URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "radio_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  tb::fuzz::CheckChoices(tb::online::ParsePlaylistEntries(answer));
  tb::fuzz::CheckUrl(tb::online::FirstPlaylistUrl(answer), true);
  return 0;
}
