// RSS feeds, and the descriptions of their episodes as the description box shows them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcast_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const tb::online::FeedDocument feed = tb::online::ReadPodcastFeed(xml);
  tb::fuzz::CheckName(feed.channelTitle);
  if (feed.itemTags < static_cast<int>(feed.episodes.size())) std::abort();
  for (const auto& e : feed.episodes) {
    // An empty title fails with the enclosure URL printed, to point at the episode.
    if (e.title.empty()) tb::fuzz::Fail("episode without a title", e.enclosureUrl);
    tb::fuzz::CheckName(e.title);
    tb::fuzz::CheckName(e.pubDate);
    tb::fuzz::CheckUrl(e.enclosureUrl, false);
    // The chapters URL may be empty; the enclosure URL may not.
    tb::fuzz::CheckUrl(e.chaptersUrl, true);
    // The raw description is capped in bytes; the text shown is checked below against the
    // long-text bound, with newlines allowed.
    if (e.description.size() > tb::online::kMaxDescriptionBytes) std::abort();
    tb::fuzz::CheckLongText(tb::online::DescriptionText(e.description), tb::text::kMaxLongTextChars);
  }
  // The whole input also goes through DescriptionText, not only the descriptions the feed reader
  // picked out.
  tb::fuzz::CheckLongText(tb::online::DescriptionText(xml), tb::text::kMaxLongTextChars);
  return 0;
}
