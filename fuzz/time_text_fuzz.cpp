// The time a user types into Jump to Time ("mm:ss", "hh:mm:ss" or seconds): any text gives a
// time that can be sought to, or none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/text_utils.h"
#include "playback/open_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text =
      Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const std::optional<double> seconds = ParseTimeText(text)) {
    if (!std::isfinite(*seconds) || *seconds < 0) std::abort();
  }
  return 0;
}
