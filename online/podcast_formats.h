#pragma once
// The documents of the podcast features, read with real parsers: RSS 2.0 feeds and OPML 2.0
// subscription lists with pugixml, chapter files and search answers with nlohmann-json. The
// readers are lenient where feeds in the wild are sloppy (a stray '&', an entity XML does not
// define, a document cut off part-way keeps what came before the cut) and strict where the data
// decides something: a URL is kept only when it is a web URL, and every text is cleaned and
// bounded before anyone speaks, shows or stores it. Texts are UTF-8. Stateless; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tb::online {

struct PodcastEpisode {
  std::string title;        // never empty
  std::string description;  // as the feed wrote it (usually HTML), bounded; see DescriptionText
  std::string enclosureUrl; // a web URL, never empty
  std::string pubDate;      // as written, not parsed
  std::string chaptersUrl;  // a web URL, or empty
  bool operator==(const PodcastEpisode&) const = default;
};

struct FeedDocument {
  std::string channelTitle;             // empty when the feed names none
  std::vector<PodcastEpisode> episodes;  // in feed order
  int itemTags = 0;                      // every item element, kept or not
};

struct OpmlEntry {
  std::string name;     // may be empty
  std::string feedUrl;  // a web URL, never empty
  bool operator==(const OpmlEntry&) const = default;
};

struct PodcastChapter {
  double start = 0;   // seconds, finite and not negative
  std::string title;  // may be empty
  bool operator==(const PodcastChapter&) const = default;
};

struct PodcastSearchResult {
  std::string collectionName;  // never empty
  std::string feedUrl;         // a web URL
  std::string artistName;      // may be empty
  bool operator==(const PodcastSearchResult&) const = default;
};

inline constexpr size_t kMaxDescriptionBytes = 64 << 10;
inline constexpr size_t kMaxOpmlBytes = 10 << 20;
inline constexpr size_t kMaxChapters = 5000;
inline constexpr size_t kMaxSearchResults = 25;

FeedDocument ReadPodcastFeed(std::string_view xml);
std::vector<OpmlEntry> ReadOpml(std::string_view xml);
// Empty when the file cannot be read, is empty or is larger than kMaxOpmlBytes.
std::vector<OpmlEntry> ReadOpmlFile(const std::string& path);
// In file order (not sorted here).
std::vector<PodcastChapter> ReadPodcastChapters(std::string_view json);
std::vector<PodcastSearchResult> ReadPodcastSearch(std::string_view json);

// An episode description (HTML) as plain lines for the description box: <br> a line break, </p>
// two, </div> one, other tags gone, the common references decoded, at most two line breaks in a
// row, each line cleaned; bounded to the long-text bound.
std::string DescriptionText(std::string_view html);

}  // namespace tb::online
