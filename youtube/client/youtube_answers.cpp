/*
 * Turns search answers and pasted text into results and addresses without throwing on any input.
 * Each reader parses with Parse, then reaches members only through Member and StringMember, so a
 * missing key or one of the wrong type reads as empty instead of failing. A result is kept only
 * when its id passes IsValidVideoId and its cleaned title is not empty; other entries are dropped
 * one by one. DurationText, PercentEncodeUtf8 and ParseYouTubeUrl are plain string work with no
 * shared state.
 */
#include "youtube/client/youtube_answers.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

using nlohmann::json;

constexpr std::string_view kSiteDomain = "youtube.com";
constexpr std::string_view kShortDomain = "youtu.be/";

// A page token goes into the next request's query string as it is: only a plain one is taken.
bool IsPlainToken(std::string_view id, size_t longest) {
  // An empty token passes too, since find_first_not_of finds nothing in it.
  return id.size() <= longest &&
         id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string_view::npos;
}

// A member of an object; nullptr when `object` is no object or has no such member.
const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer refers into `object`, so it is valid only while that object lives.
  return it == object.end() ? nullptr : &*it;
}

std::string StringMember(const json& object, const char* key) {
  const json* value = Member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The first key whose value is a string that is not empty once cleaned.
std::string FirstCleanString(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // A key whose value is missing, not a string, or empty once cleaned falls through to the next
    // key: title "" with fulltitle "Song" gives "Song".
    std::string text = tb::text::CleanOutsideText(StringMember(object, key));
    if (!text.empty()) return text;
  }
  return {};
}

std::string FirstVideoId(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    std::string id = StringMember(object, key);
    // An id failing the check does not end the search; the next key is tried.
    if (IsValidVideoId(id)) return id;
  }
  return {};
}

// duration_string as written, else duration as a number of seconds.
std::string EntryDuration(const json& entry) {
  std::string text = tb::text::CleanOutsideText(StringMember(entry, "duration_string"), 16);
  if (!text.empty()) return text;
  const json* seconds = Member(entry, "duration");
  // A numeric duration such as 245.0 becomes "4:05"; a string duration is the last fallback,
  // bounded like duration_string.
  if (seconds && seconds->is_number()) return DurationText(seconds->get<double>());
  return tb::text::CleanOutsideText(StringMember(entry, "duration"), 16);
}

// With exceptions off, malformed bytes give a discarded value, which is neither object nor array,
// so each caller's type check rejects it.
json Parse(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false); }

// The text after `marker` up to the first of `stops` (or the end).
std::string After(std::string_view text, size_t markerEnd, std::string_view stops) {
  const size_t end = text.find_first_of(stops, markerEnd);
  // With no stop found, the length is npos and the rest of the text is taken: After("list=PLab&x",
  // 5, "&# ") gives "PLab".
  return std::string(text.substr(markerEnd, end == std::string_view::npos ? end : end - markerEnd));
}

}  // namespace

ApiPage ReadApiSearchAnswer(std::string_view body) {
  ApiPage page;
  const json answer = Parse(body);
  const json* items = Member(answer, "items");
  // An error answer, with no "items" list, leaves `answered` false.
  if (!items || !items->is_array()) return page;
  page.answered = true;
  const std::string token = StringMember(answer, "nextPageToken");
  // A missing token reads as "" and is taken, which marks the last page; one too long or with
  // other characters is dropped.
  if (IsPlainToken(token, 256)) page.nextPageToken = token;
  for (const json& item : *items) {
    const json* id = Member(item, "id");
    const json* snippet = Member(item, "snippet");
    if (!id || !snippet) continue;
    YouTubeResult result;
    result.id = FirstVideoId(*id, {"videoId"});
    result.title = FirstCleanString(*snippet, {"title"});
    result.channel = FirstCleanString(*snippet, {"channelTitle"});
    if (!result.id.empty() && !result.title.empty()) page.results.push_back(std::move(result));
  }
  return page;
}

std::vector<YouTubeResult> ReadYtdlpLines(std::string_view output) {
  std::vector<YouTubeResult> results;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line may lack '\n': then `end` is npos and the whole remainder is consumed, which
    // ends the loop.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only lines opening with '{' are parsed, so non-JSON lines in the output are skipped cheaply.
    if (line.empty() || line.front() != '{') continue;
    const json entry = Parse(line);
    if (!entry.is_object()) continue;
    YouTubeResult result;
    result.id = FirstVideoId(entry, {"id", "video_id", "display_id"});
    result.title = FirstCleanString(entry, {"title", "fulltitle"});
    result.channel = FirstCleanString(entry, {"channel", "uploader", "uploader_id", "channel_id"});
    result.duration = EntryDuration(entry);
    if (!result.id.empty() && !result.title.empty()) results.push_back(std::move(result));
  }
  return results;
}

std::string DurationText(double seconds) {
  // Past a thousand years of video a duration is no longer one.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 3.2e10) return {};
  // Rounds to the nearest second: 59.5 becomes 60 and gives "1:00"; 3723 gives "1:02:03"; 45 gives
  // "0:45", minutes unpadded under an hour.
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string PercentEncodeUtf8(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    // The byte is taken unsigned so each byte of a multi-byte character is encoded on its own: "é"
    // (C3 A9) gives "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string ResultLine(const YouTubeResult& result) {
  std::string line = result.title;
  if (!result.channel.empty()) line += " - " + result.channel;
  if (!result.duration.empty()) line += " [" + result.duration + "]";
  return line;
}

bool IsYouTubeAddress(std::string_view text) {
  return text.find(kSiteDomain) != std::string_view::npos ||
         text.find(kShortDomain) != std::string_view::npos;
}

PastedAddress ParseYouTubeUrl(std::string_view text) {
  using Kind = PastedAddress::Kind;
  PastedAddress address;
  // An invalid id leaves `address` as constructed, kind kNone, and that is returned.
  const auto take = [&](Kind kind, std::string id, bool valid) {
    if (valid) address = {kind, std::move(id)};
    return address;
  };
  // "list=" is looked for first, so an address holding both "v=" and "list=" names the playlist.
  if (const size_t at = text.find("list="); at != std::string_view::npos) {
    std::string id = After(text, at + 5, "&# ");
    return take(Kind::kPlaylist, id, IsValidPlaylistId(id));
  }
  size_t channel = text.find("/channel/");
  const size_t handle = text.find("/@");
  if (channel != std::string_view::npos || handle != std::string_view::npos) {
    // "/channel/" wins over "/@" when both appear; the id runs to '/', '?', '#' or a blank, and
    // only its being non-empty is checked.
    const size_t start = channel != std::string_view::npos ? channel + 9 : handle + 2;
    std::string id = After(text, start, "/?# ");
    return take(Kind::kChannel, id, !id.empty());
  }
  if (const size_t at = text.find("v="); at != std::string_view::npos) {
    std::string id = After(text, at + 2, "&# ");
    return take(Kind::kVideo, id, IsValidVideoId(id));
  }
  // A short link's id starts right after the domain's slash and runs to '?', '#' or a blank.
  if (const size_t at = text.find(kShortDomain); at != std::string_view::npos) {
    std::string id = After(text, at + kShortDomain.size(), "?# ");
    return take(Kind::kVideo, id, IsValidVideoId(id));
  }
  return address;
}

}  // namespace tb::youtube
