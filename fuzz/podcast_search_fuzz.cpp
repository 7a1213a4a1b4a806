// Podcast search answers (JSON).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcast_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto results = tb::online::ReadPodcastSearch(json);
  // More results than kMaxSearchResults aborts the run.
  if (results.size() > tb::online::kMaxSearchResults) std::abort();
  for (const auto& r : results) {
    // An empty collection name fails with the feed URL printed; the artist name, checked below,
    // may be empty.
    if (r.collectionName.empty()) tb::fuzz::Fail("result without a name", r.feedUrl);
    tb::fuzz::CheckName(r.collectionName);
    tb::fuzz::CheckName(r.artistName);
    tb::fuzz::CheckUrl(r.feedUrl, false);
  }
  return 0;
}
