#pragma once
// The documents of the podcast features, read with real parsers: RSS 2.0 feeds and OPML 2.0
// subscription lists with pugixml, chapter files and search answers with nlohmann-json. The
// readers are lenient where feeds in the wild are sloppy (a stray '&', an entity XML does not
// define, a document declared in another character set, a URL relative to the feed's or written
// with spaces, an unescaped <br> or a mistyped closing tag: a feed that is not well-formed is read
// item by item, each item that is not by its tags alone) and strict where the data decides
// something: a URL is kept only when it is a web URL, and every text is cleaned and bounded
// before anyone speaks, shows or stores it. Texts are UTF-8. Stateless; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tb::online {

struct PodcastEpisode {
  std::string title;        // never empty; a title of blanks gives the enclosure's file name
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
  int unreadableItems = 0;  // items, not well-formed, from which no episode could be read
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

// `bytes` as fetched: UTF-8 unless a byte-order mark or the XML declaration says otherwise.
// Relative URLs are taken from `feedUrl`'s.
FeedDocument ReadPodcastFeed(std::string_view bytes, std::string_view feedUrl = {});
// The outlines that name a feed; a feed:// address is taken as http. `unusable`, when given,
// counts the outlines whose feed address is no web address.
std::vector<OpmlEntry> ReadOpml(std::string_view bytes, int* unusable = nullptr);
// Empty when the file cannot be read, is empty or is larger than kMaxOpmlBytes.
std::vector<OpmlEntry> ReadOpmlFile(const std::string& path, int* unusable = nullptr);

// `bytes` of an XML document as UTF-8: its byte-order mark, else the encoding its declaration
// names, decides; a byte that is not UTF-8 in a UTF-8 document becomes U+FFFD.
std::string XmlAsUtf8(std::string_view bytes);
// In file order (not sorted here).
std::vector<PodcastChapter> ReadPodcastChapters(std::string_view json);
std::vector<PodcastSearchResult> ReadPodcastSearch(std::string_view json);

// An episode description (HTML) as plain lines for the description box: <br> a line break, </p>
// two, </div> one, other tags gone, the common references decoded, at most two line breaks in a
// row, each line cleaned; bounded to the long-text bound.
std::string DescriptionText(std::string_view html);

}  // namespace tb::online
