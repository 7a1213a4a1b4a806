#include "online/podcast_formats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "online/directory_request.h"
#include "platform/text/outside_text.h"
#include "platform/text/utf8.h"

namespace tb::online {
namespace {

constexpr size_t kMaxDateChars = 64;
constexpr std::string_view kPodcastNamespace = "podcastindex.org/namespace/1.0";

// The numeric reference between "&#" and ';' ("233", "x41"); 0 when it is none or names no
// character that may stand in text.
uint32_t NumericReference(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t value = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return 0;
    value = value * base + d;
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return value;
}

// XML's references and the &nbsp; that feeds use without declaring it, decoded once, left to
// right. Anything else after a '&' (a stray ampersand, an unknown name) stays as written.
std::string DecodeReferences(std::string_view text) {
  static const struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    const size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i, semi - i);
    bool done = false;
    if (!name.empty() && name[0] == '#') {
      if (const uint32_t cp = NumericReference(name.substr(1))) {
        tb::text::AppendUtf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& n : kNamed) {
        if (name == n.name) {
          out += n.value;
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out += '&';
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string_view Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

// The text of an element: its character data decoded, its CDATA sections as they stand.
std::string ElementText(const pugi::xml_node& element) {
  std::string out;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_pcdata) out += DecodeReferences(child.value());
    if (child.type() == pugi::node_cdata) out += child.value();
  }
  return out;
}

std::string AttributeText(const pugi::xml_node& element, const char* name) {
  return DecodeReferences(element.attribute(name).value());
}

std::string WebUrlOrEmpty(std::string_view text) {
  const std::string_view url = Trimmed(text);
  return IsWebUrl(url) ? std::string(url) : std::string();
}

// The start of `text` up to `maxBytes`, a UTF-8 sequence never split.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// At most `maxChars` characters, a cut marked by "…".
std::string BoundedChars(std::string text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == maxChars) {
      text.resize(i);
      return text + "\u2026";
    }
  }
  return text;
}

bool Parse(pugi::xml_document& doc, std::string_view xml, bool* whole) {
  // References are decoded here, not by the parser, so that undeclared ones survive as text.
  const unsigned flags = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_trim_pcdata;
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), flags,
                                                       pugi::encoding_utf8);
  *whole = static_cast<bool>(result);
  return result || result.status != pugi::status_no_document_element;
}

// The elements a document that ends part-way leaves open: the last node's ancestors.
std::vector<pugi::xml_node> OpenElements(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> open;
  pugi::xml_node node = doc.last_child();
  while (node) {
    if (node.type() == pugi::node_element) open.push_back(node);
    node = node.last_child();
  }
  return open;
}

bool IsOpen(const std::vector<pugi::xml_node>& open, const pugi::xml_node& node) {
  for (const pugi::xml_node& o : open) {
    if (o == node) return true;
  }
  return false;
}

// Every element below `root` in document order, without recursion (documents may nest deeply).
template <typename Visit>
void EachElement(const pugi::xml_node& root, Visit visit) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (node.type() == pugi::node_element) visit(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

std::string_view LocalName(std::string_view name, std::string_view* prefix) {
  const size_t colon = name.find(':');
  *prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// True for the podcast namespace's chapters element, under whatever prefix the feed bound it to.
bool IsPodcastChapters(const pugi::xml_node& element) {
  std::string_view prefix;
  if (LocalName(element.name(), &prefix) != "chapters" || prefix.empty()) return false;
  const std::string attribute = "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = element; n; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(attribute.c_str())) {
      return std::string_view(a.value()).find(kPodcastNamespace) != std::string_view::npos;
    }
  }
  return prefix == "podcast";  // the usual prefix, in a feed that forgot to declare it
}

PodcastEpisode ReadItem(const pugi::xml_node& item) {
  PodcastEpisode e;
  e.title = text::CleanOutsideText(ElementText(item.child("title")));
  e.description = std::string(Utf8Prefix(ElementText(item.child("description")), kMaxDescriptionBytes));
  e.pubDate = text::CleanOutsideText(ElementText(item.child("pubDate")), kMaxDateChars);
  for (const pugi::xml_node& child : item.children()) {
    if (e.enclosureUrl.empty() && std::strcmp(child.name(), "enclosure") == 0) {
      e.enclosureUrl = WebUrlOrEmpty(AttributeText(child, "url"));
    } else if (e.chaptersUrl.empty() && IsPodcastChapters(child)) {
      e.chaptersUrl = WebUrlOrEmpty(AttributeText(child, "url"));
    }
  }
  return e;
}

}  // namespace

FeedDocument ReadPodcastFeed(std::string_view xml) {
  FeedDocument feed;
  pugi::xml_document doc;
  bool whole = false;
  if (!Parse(doc, xml, &whole)) return feed;
  const std::vector<pugi::xml_node> open = whole ? std::vector<pugi::xml_node>() : OpenElements(doc);
  EachElement(doc, [&](const pugi::xml_node& element) {
    if (std::strcmp(element.name(), "item") != 0) {
      if (feed.channelTitle.empty() && std::strcmp(element.name(), "channel") == 0) {
        feed.channelTitle = text::CleanOutsideText(ElementText(element.child("title")));
      }
      return;
    }
    ++feed.itemTags;
    if (IsOpen(open, element)) return;  // cut off before its end: not read
    PodcastEpisode e = ReadItem(element);
    if (!e.title.empty() && !e.enclosureUrl.empty()) feed.episodes.push_back(std::move(e));
  });
  return feed;
}

std::vector<OpmlEntry> ReadOpml(std::string_view xml) {
  std::vector<OpmlEntry> entries;
  pugi::xml_document doc;
  bool whole = false;
  if (!Parse(doc, xml, &whole)) return entries;
  EachElement(doc, [&](const pugi::xml_node& element) {
    if (std::strcmp(element.name(), "outline") != 0) return;
    std::string url = AttributeText(element, "xmlUrl");
    if (url.empty()) url = AttributeText(element, "xmlurl");
    url = WebUrlOrEmpty(url);
    if (url.empty()) return;  // a folder, or an outline that names no feed we could fetch
    std::string name = text::CleanOutsideText(AttributeText(element, "text"));
    if (name.empty()) name = text::CleanOutsideText(AttributeText(element, "title"));
    entries.push_back({std::move(name), std::move(url)});
  });
  return entries;
}

std::vector<OpmlEntry> ReadOpmlFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return {};
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxOpmlBytes) return {};
  }
  if (std::ferror(file.get())) return {};
  return ReadOpml(bytes);
}

std::vector<PodcastChapter> ReadPodcastChapters(std::string_view json) {
  std::vector<PodcastChapter> chapters;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) return chapters;
  const auto list = doc.find("chapters");
  if (list == doc.end() || !list->is_array()) return chapters;
  for (const nlohmann::json& item : *list) {
    if (!item.is_object()) continue;
    if (chapters.size() == kMaxChapters) break;
    PodcastChapter c;
    const auto start = item.find("startTime");
    if (start != item.end() && start->is_number()) {
      const double seconds = start->get<double>();
      if (std::isfinite(seconds) && seconds > 0) c.start = seconds;
    }
    const auto title = item.find("title");
    if (title != item.end() && title->is_string()) {
      c.title = text::CleanOutsideText(title->get_ref<const std::string&>());
    }
    chapters.push_back(std::move(c));
  }
  return chapters;
}

std::vector<PodcastSearchResult> ReadPodcastSearch(std::string_view json) {
  std::vector<PodcastSearchResult> results;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) return results;
  const auto list = doc.find("results");
  if (list == doc.end() || !list->is_array()) return results;
  const auto text = [](const nlohmann::json& item, const char* key) {
    const auto at = item.find(key);
    return at != item.end() && at->is_string() ? at->get<std::string>() : std::string();
  };
  for (const nlohmann::json& item : *list) {
    if (results.size() == kMaxSearchResults) break;
    if (!item.is_object()) continue;
    PodcastSearchResult r;
    r.collectionName = text::CleanOutsideText(text(item, "collectionName"));
    r.feedUrl = WebUrlOrEmpty(text(item, "feedUrl"));
    r.artistName = text::CleanOutsideText(text(item, "artistName"));
    if (!r.collectionName.empty() && !r.feedUrl.empty()) results.push_back(std::move(r));
  }
  return results;
}

namespace {

// Each tag from '<' to the next '>' replaced by what `replace` gives for it; a '<' without a '>'
// and the rest behind it stay.
template <typename Replace>
std::string MapTags(std::string_view html, Replace replace) {
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    const size_t open = html.find('<', i);
    const size_t close = open == std::string_view::npos ? open : html.find('>', open);
    if (close == std::string_view::npos) break;
    out.append(html.substr(i, open - i));
    out.append(replace(html.substr(open, close + 1 - open)));
    i = close + 1;
  }
  out.append(html.substr(std::min(i, html.size())));
  return out;
}

}  // namespace

std::string DescriptionText(std::string_view html) {
  std::string text = MapTags(html, [](std::string_view tag) -> std::string_view {
    if (tag.starts_with("<br")) return "\n";
    if (tag == "</p>") return "\n\n";
    if (tag == "</div>") return "\n";
    return "";
  });
  text = DecodeReferences(text);
  // Lines cleaned one by one, at most one empty line in a row, within the long-text bound.
  std::string out;
  int breaks = 0;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text::CleanOutsideText(std::string_view(text).substr(from, end - from),
                                                    text::kMaxLongTextChars);
    if (line.empty()) {
      ++breaks;
    } else {
      if (!out.empty()) out.append(std::min(breaks, 2), '\n');
      out += line;
      breaks = 1;
    }
    from = end + 1;
  }
  return BoundedChars(out, text::kMaxLongTextChars);
}

}  // namespace tb::online
