// Chapter files (JSON).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcast_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto chapters = tb::online::ReadPodcastChapters(json);
  // More chapters than kMaxChapters aborts the run, which the fuzzer reports as a crash with this
  // input.
  if (chapters.size() > tb::online::kMaxChapters) std::abort();
  for (const auto& c : chapters) {
    // NaN and infinite starts fail the first test, negative ones the second.
    if (!std::isfinite(c.start) || c.start < 0) tb::fuzz::Fail("bad start", c.title);
    tb::fuzz::CheckName(c.title);
  }
  return 0;
}
