#include "online/podcast_formats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "online/directory_request.h"
#include "platform/http/http_client.h"
#include "platform/text/charset.h"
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

// A link of a feed as a web URL: spaces inside it encoded, a relative one taken from the feed's
// URL; empty when it is no web URL even so.
std::string FeedLinkOrEmpty(std::string_view text, std::string_view feedUrl) {
  std::string url;
  for (const char c : Trimmed(text)) {
    if (c == ' ') {
      url += "%20";
    } else {
      url += c;
    }
  }
  if (IsWebUrl(url)) return url;
  if (url.empty() || feedUrl.empty() || url.find("://") != std::string::npos) return {};
  return WebUrlOrEmpty(http::ResolveUrl(feedUrl, url));
}

// The name a title of blanks gives way to: the last part of the enclosure's path without its
// extension, its %-escapes decoded ("Episode%2012.mp3" gives "Episode 12"), else the URL.
std::string FileNameTitle(std::string_view url) {
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  std::string_view path = url.substr(url.find("://") + 3);
  path = path.substr(std::min(path.find('/'), path.size()));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  const std::string decoded = http::PercentDecoded(name);
  const std::string title = text::CleanOutsideText(text::ValidUtf8(decoded));
  return title.empty() ? text::CleanOutsideText(url) : title;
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
  // A lone run of blanks is kept, so that a title of blanks is told from a missing one.
  const unsigned flags =
      (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), flags,
                                                       pugi::encoding_utf8);
  *whole = static_cast<bool>(result);
  return result || result.status != pugi::status_no_document_element;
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

// The fields of an item as written, before they are checked and cleaned.
struct ItemFields {
  std::string title, description, pubDate, enclosureUrl, chaptersUrl;
};

ItemFields ParsedItemFields(const pugi::xml_node& item) {
  ItemFields f;
  f.title = ElementText(item.child("title"));
  f.description = ElementText(item.child("description"));
  f.pubDate = ElementText(item.child("pubDate"));
  bool enclosureSeen = false;
  for (const pugi::xml_node& child : item.children()) {
    if (!enclosureSeen && std::strcmp(child.name(), "enclosure") == 0) {
      f.enclosureUrl = AttributeText(child, "url");
      enclosureSeen = IsWebUrl(Trimmed(f.enclosureUrl));
    } else if (f.chaptersUrl.empty() && IsPodcastChapters(child)) {
      f.chaptersUrl = AttributeText(child, "url");
    }
  }
  return f;
}

// The start of the tag `<name` at or after `from` (a tag of that name, not a longer one).
size_t FindTag(std::string_view text, std::string_view name, size_t from) {
  const std::string open = "<" + std::string(name);
  for (size_t at = text.find(open, from); at != std::string_view::npos;
       at = text.find(open, at + 1)) {
    const size_t after = at + open.size();
    if (after < text.size() && std::strchr(" \t\r\n/>", text[after]) != nullptr) return at;
  }
  return std::string_view::npos;
}

// Character data as an element holds it: CDATA sections as they stand, the rest decoded.
std::string LooseCharacterData(std::string_view content) {
  std::string out;
  size_t at = 0;
  while (at < content.size()) {
    const size_t cdata = content.find("<![CDATA[", at);
    if (cdata == std::string_view::npos) break;
    const size_t end = content.find("]]>", cdata + 9);
    if (end == std::string_view::npos) break;
    out += DecodeReferences(content.substr(at, cdata - at));
    out.append(content.substr(cdata + 9, end - cdata - 9));
    at = end + 3;
  }
  out += DecodeReferences(content.substr(std::min(at, content.size())));
  return out;
}

// The text of the first `name` element of `item`, from its tags alone (whatever stands between
// them, an unescaped <br> or a stray '<' included); empty without its closing tag.
std::string LooseElementText(std::string_view item, std::string_view name) {
  const size_t open = FindTag(item, name, 0);
  if (open == std::string_view::npos) return {};
  const size_t start = item.find('>', open);
  if (start == std::string_view::npos || item[start - 1] == '/') return {};
  const size_t end = item.find("</" + std::string(name) + ">", start);
  if (end == std::string_view::npos) return {};
  return LooseCharacterData(item.substr(start + 1, end - start - 1));
}

// The value of the attribute `name` in the first `element` tag of `item`, in either quotes.
std::string LooseAttribute(std::string_view item, std::string_view element, std::string_view name) {
  const size_t open = FindTag(item, element, 0);
  if (open == std::string_view::npos) return {};
  const size_t close = item.find('>', open);
  const std::string_view tag =
      item.substr(open, close == std::string_view::npos ? close : close - open);
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (std::strchr(" \t\r\n", tag[at - 1]) == nullptr) continue;  // the end of another name
    size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const size_t end = tag.find(tag[i], i + 1);
    if (end == std::string_view::npos) return {};
    return DecodeReferences(tag.substr(i + 1, end - i - 1));
  }
  return {};
}

ItemFields LooseItemFields(std::string_view item) {
  ItemFields f;
  f.title = LooseElementText(item, "title");
  f.description = LooseElementText(item, "description");
  f.pubDate = LooseElementText(item, "pubDate");
  f.enclosureUrl = LooseAttribute(item, "enclosure", "url");
  f.chaptersUrl = LooseAttribute(item, "podcast:chapters", "url");
  return f;
}

// The episode of an item; its title or enclosure is empty when the item gives none.
PodcastEpisode EpisodeOf(const ItemFields& f, std::string_view feedUrl) {
  PodcastEpisode e;
  e.enclosureUrl = FeedLinkOrEmpty(f.enclosureUrl, feedUrl);
  e.chaptersUrl = FeedLinkOrEmpty(f.chaptersUrl, feedUrl);
  e.title = text::CleanOutsideText(f.title);
  if (e.title.empty() && !f.title.empty() && !e.enclosureUrl.empty()) {
    e.title = FileNameTitle(e.enclosureUrl);
  }
  e.description = std::string(text::Utf8Prefix(f.description, kMaxDescriptionBytes));
  e.pubDate = text::CleanOutsideText(f.pubDate, kMaxDateChars);
  return e;
}

bool IsEpisode(const PodcastEpisode& e) { return !e.title.empty() && !e.enclosureUrl.empty(); }

std::string ChannelTitle(const pugi::xml_node& root) {
  std::string title;
  EachElement(root, [&](const pugi::xml_node& element) {
    if (title.empty() && std::strcmp(element.name(), "channel") == 0) {
      title = text::CleanOutsideText(ElementText(element.child("title")));
    }
  });
  return title;
}

FeedDocument ReadWellFormedFeed(const pugi::xml_document& doc, std::string_view feedUrl) {
  FeedDocument feed;
  feed.channelTitle = ChannelTitle(doc);
  EachElement(doc, [&](const pugi::xml_node& element) {
    if (std::strcmp(element.name(), "item") != 0) return;
    ++feed.itemTags;
    PodcastEpisode e = EpisodeOf(ParsedItemFields(element), feedUrl);
    if (IsEpisode(e)) feed.episodes.push_back(std::move(e));
  });
  return feed;
}

// The document's root tag as written ("<rss xmlns:podcast=...>"), so that an item parsed on its
// own knows the namespaces declared there.
std::string RootTag(std::string_view xml) {
  const size_t rss = FindTag(xml, "rss", 0);
  const size_t end = rss == std::string_view::npos ? rss : xml.find('>', rss);
  if (end == std::string_view::npos || xml[end - 1] == '/') return "<rss>";
  return std::string(xml.substr(rss, end + 1 - rss));
}

// A feed that is not well-formed, one item at a time: an item that parses is read as XML, any
// other by its tags alone. An item without its closing tag, or one that is not well-formed and
// gives no episode even so, is unreadable.
FeedDocument ReadFeedItemByItem(std::string_view xml, std::string_view feedUrl) {
  FeedDocument feed;
  const size_t firstItem = FindTag(xml, "item", 0);
  pugi::xml_document head;
  bool whole = false;
  if (Parse(head, xml.substr(0, std::min(firstItem, xml.size())), &whole)) {
    feed.channelTitle = ChannelTitle(head);
  }
  const std::string rootTag = RootTag(xml);
  for (size_t at = firstItem; at != std::string_view::npos; at = FindTag(xml, "item", at)) {
    ++feed.itemTags;
    const size_t end = xml.find("</item>", at);
    if (end == std::string_view::npos) {
      ++feed.unreadableItems;
      break;
    }
    const std::string_view item = xml.substr(at, end + 7 - at);
    pugi::xml_document doc;
    Parse(doc, rootTag + std::string(item) + "</rss>", &whole);
    const pugi::xml_node parsed = doc.first_child().child("item");
    PodcastEpisode e =
        EpisodeOf(whole && parsed ? ParsedItemFields(parsed) : LooseItemFields(item), feedUrl);
    if (IsEpisode(e)) {
      feed.episodes.push_back(std::move(e));
    } else if (!whole) {
      ++feed.unreadableItems;
    }
    at = end + 7;
  }
  return feed;
}

// The encoding an XML declaration at the start of `bytes` names; empty when none does.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  const size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  const size_t open = declaration.find_first_of("\"'", key);
  if (open == std::string_view::npos) return {};
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(open + 1, close - open - 1));
}

}  // namespace

std::string XmlAsUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::ValidUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return text::ToUtf8(bytes, "UTF-16");
  }
  return text::ToUtf8(bytes, DeclaredEncoding(bytes));
}

FeedDocument ReadPodcastFeed(std::string_view bytes, std::string_view feedUrl) {
  const std::string xml = XmlAsUtf8(bytes);
  pugi::xml_document doc;
  bool whole = false;
  if (Parse(doc, xml, &whole) && whole) return ReadWellFormedFeed(doc, feedUrl);
  return ReadFeedItemByItem(xml, feedUrl);
}

// The feed:// scheme that podcast apps write ("feed://host/rss", "feed:https://host/rss") as the
// web URL it stands for.
std::string WithoutFeedScheme(std::string url) {
  const auto isFeed = [&url] {
    return url.size() >= 5 && (url[0] | 0x20) == 'f' && (url[1] | 0x20) == 'e' &&
           (url[2] | 0x20) == 'e' && (url[3] | 0x20) == 'd' && url[4] == ':';
  };
  if (!isFeed()) return url;
  const std::string rest = url.substr(5);
  return rest.starts_with("//") ? "http:" + rest : rest;
}

std::vector<OpmlEntry> ReadOpml(std::string_view bytes, int* unusable) {
  std::vector<OpmlEntry> entries;
  if (unusable) *unusable = 0;
  const std::string xml = XmlAsUtf8(bytes);
  pugi::xml_document doc;
  bool whole = false;
  if (!Parse(doc, xml, &whole)) return entries;
  EachElement(doc, [&](const pugi::xml_node& element) {
    if (std::strcmp(element.name(), "outline") != 0) return;
    std::string written = AttributeText(element, "xmlUrl");
    if (written.empty()) written = AttributeText(element, "xmlurl");
    if (Trimmed(written).empty()) return;  // a folder, or an outline that names no feed
    const std::string url = WebUrlOrEmpty(WithoutFeedScheme(std::string(Trimmed(written))));
    if (url.empty()) {
      if (unusable) ++*unusable;
      return;
    }
    std::string name = text::CleanOutsideText(AttributeText(element, "text"));
    if (name.empty()) name = text::CleanOutsideText(AttributeText(element, "title"));
    entries.push_back({std::move(name), url});
  });
  return entries;
}

std::vector<OpmlEntry> ReadOpmlFile(const std::string& path, int* unusable) {
  if (unusable) *unusable = 0;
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
  return ReadOpml(bytes, unusable);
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
