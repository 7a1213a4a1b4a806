#include "online/playlist_links.h"

#include <cctype>
#include <unordered_set>

#include "platform/text/outside_text.h"

namespace tb::online {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view Trim(std::string_view text, std::string_view atStart, std::string_view atEnd) {
  const size_t last = text.find_last_not_of(atEnd);
  text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  const size_t first = text.find_first_not_of(atStart);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The value of a PLS key found in the lower-case copy: up to the line end, blanks trimmed, taken
// from the text itself.
std::string PlsValue(std::string_view text, const std::string& lower, const std::string& key) {
  const size_t at = lower.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  const size_t end = text.find_first_of("\r\n", from);
  return std::string(Trim(text.substr(from, end == std::string_view::npos ? end : end - from),
                          " \t", " \t"));
}

template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    each(Trim(text.substr(from, end - from), " \t", " \t\r"));
    from = end + 1;
  }
}

bool IsStreamLine(std::string_view line) { return line.size() >= 4 && line.substr(0, 4) == "http"; }

std::string NumberedStream(int n) { return "Stream " + std::to_string(n); }

void AppendEntry(std::vector<StreamChoice>& out, std::string_view url, std::string_view title,
                 int number) {
  if (!IsWebUrl(url)) return;
  const std::string label = text::CleanOutsideText(title);
  if (label.empty()) {
    out.push_back({std::string(url), NumberedStream(number), true});
  } else {
    out.push_back({std::string(url), label});
  }
}

std::vector<StreamChoice> PlsEntries(std::string_view text, const std::string& lower) {
  std::vector<StreamChoice> out;
  for (int n = 1; n <= kMaxPlsEntries; ++n) {
    const std::string url = PlsValue(text, lower, "file" + std::to_string(n) + "=");
    if (url.empty()) continue;  // a gap does not end the list
    AppendEntry(out, url, PlsValue(text, lower, "title" + std::to_string(n) + "="), n);
  }
  return out;
}

std::vector<StreamChoice> M3uEntries(std::string_view text) {
  std::vector<StreamChoice> out;
  std::string pending;
  ForEachLine(text, [&](std::string_view line) {
    if (line.size() >= 8 && line.substr(0, 8) == "#EXTINF:") {
      const size_t comma = line.find(',');
      if (comma != std::string_view::npos && comma + 1 < line.size()) {
        pending = std::string(line.substr(comma + 1));
      }
    } else if (IsStreamLine(line)) {
      AppendEntry(out, line, pending, static_cast<int>(out.size()) + 1);
      pending.clear();
    }
  });
  return out;
}

// XML entities that ASX files write in their links and titles.
std::string DecodeBasicEntities(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

// The characters between `open` and `close` (found in the lower-case copy) at or behind `from`
// and before `limit`.
std::string_view Between(std::string_view text, const std::string& lower, std::string_view open,
                         std::string_view close, size_t from, size_t limit) {
  const size_t at = lower.find(open, from);
  if (at == std::string::npos || at >= limit) return {};
  const size_t begin = at + open.size();
  const size_t end = lower.find(close, begin);
  if (end == std::string::npos || end > limit) return {};
  return text.substr(begin, end - begin);
}

// ASX: each <entry> gives its first <ref href="...">, titled by its <title>; refs outside
// entries count too.
std::vector<StreamChoice> AsxEntries(std::string_view text, const std::string& lower) {
  std::vector<StreamChoice> out;
  size_t at = 0;
  while ((at = lower.find("<ref", at)) != std::string::npos) {
    const size_t end = lower.find('>', at);
    if (end == std::string::npos) break;
    const size_t entry = lower.rfind("<entry", at);
    const size_t entryEnd = lower.rfind("</entry", at);
    std::string_view title;
    if (entry != std::string::npos && (entryEnd == std::string::npos || entryEnd < entry)) {
      title = Between(text, lower, "<title>", "</title>", entry, at);
    }
    const std::string_view href = Between(text, lower, "href=\"", "\"", at, end);
    AppendEntry(out, DecodeBasicEntities(href), DecodeBasicEntities(title),
                static_cast<int>(out.size()) + 1);
    at = end;
  }
  return out;
}

bool IsAsx(const std::string& lower) { return lower.find("<asx") != std::string::npos; }
bool IsPls(const std::string& lower) {
  return lower.size() >= 10 && lower.find("[playlist]") != std::string::npos;
}

}  // namespace

bool IsPlaylistUrl(std::string_view url) {
  std::string path = Lower(url.substr(0, url.find('?')));
  for (const char* extension : {".m3u", ".pls", ".m3u8", ".asx"}) {
    if (path.size() > std::string_view(extension).size() && EndsWith(path, extension)) return true;
  }
  return false;
}

std::string FirstPlaylistUrl(std::string_view text) {
  const std::vector<StreamChoice> entries = ParsePlaylistEntries(text);
  return entries.empty() ? std::string() : entries.front().url;
}

std::vector<StreamChoice> ParsePlaylistEntries(std::string_view text) {
  const std::string lower = Lower(text);
  if (IsAsx(lower)) return AsxEntries(text, lower);
  if (IsPls(lower)) {
    std::vector<StreamChoice> entries = PlsEntries(text, lower);
    if (!entries.empty()) return entries;
  }
  return M3uEntries(text);
}

Resolved ResolvePlaylistUrl(const std::string& url, const std::atomic<bool>* cancelled) {
  Resolved result{url, FetchError::None};
  for (int downloads = 0; downloads < kMaxPlaylistDownloads; ++downloads) {
    const FetchResult answer = FetchAnswer(result.url, AnswerKind::Playlist, {}, cancelled);
    if (!answer.Ok()) return {{}, answer.error};
    result.url = FirstPlaylistUrl(answer.text);
    if (result.url.empty() || !IsPlaylistUrl(result.url)) return result;
  }
  return result;
}

ResolvedEntries ResolvePlaylistEntries(const std::string& url, const std::atomic<bool>* cancelled) {
  ResolvedEntries result;
  const FetchResult answer = FetchAnswer(url, AnswerKind::Playlist, {}, cancelled);
  if (!answer.Ok()) {
    result.error = answer.error;
    return result;
  }
  std::vector<StreamChoice> entries = ParsePlaylistEntries(answer.text);
  if (entries.size() == 1 && IsPlaylistUrl(entries[0].url)) {
    const FetchResult nested = FetchAnswer(entries[0].url, AnswerKind::Playlist, {}, cancelled);
    if (nested.Ok()) {
      std::vector<StreamChoice> inner = ParsePlaylistEntries(nested.text);
      if (!inner.empty()) entries = std::move(inner);
    }
  }
  std::unordered_set<std::string> seen;
  for (StreamChoice& entry : entries) {
    if (seen.insert(entry.url).second) result.entries.push_back(std::move(entry));
  }
  return result;
}

Resolved ResolveChoice(const std::string& url, const std::atomic<bool>* cancelled) {
  if (!IsPlaylistUrl(url)) return {url, IsWebUrl(url) ? FetchError::None : FetchError::BadUrl};
  return ResolvePlaylistUrl(url, cancelled);
}

}  // namespace tb::online
