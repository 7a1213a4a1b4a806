// OPML subscription lists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcast_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  // Every entry needs a cleaned name within its bound and a non-empty web feed URL.
  for (const auto& entry : tb::online::ReadOpml(xml)) {
    tb::fuzz::CheckName(entry.name);
    tb::fuzz::CheckUrl(entry.feedUrl, false);
  }
  return 0;
}
