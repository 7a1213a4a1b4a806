// ICY metadata and header tag blocks of URL streams (see url_icy.h).
//
// Each metadata block is one length byte (the text length divided by 16) and that many times 16
// bytes of text padded with NULs; a length of 0 means "no change".
#include "platform/audio/url_icy.h"

#include <algorithm>
#include <charconv>

namespace tb::audio {
namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Header texts never carry a line end or a NUL into the block, so every line stays reachable.
void AppendLine(std::string& block, std::string_view line) {
  for (char c : line) block += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
  block += '\n';
}

// Length of the control character at the start of `s` (C0, DEL, or C1 in its UTF-8 form), else 0.
size_t ControlLength(std::string_view s) {
  const auto c = static_cast<unsigned char>(s.front());
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && s.size() > 1) {
    const auto next = static_cast<unsigned char>(s[1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

std::string ControlsToSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const size_t control = ControlLength(s);
    out += control ? ' ' : s.front();
    s.remove_prefix(control ? control : 1);
  }
  return out;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string CleanStreamTitle(std::string_view title) {
  const std::string spaced = ControlsToSpaces(title);
  std::string out;
  size_t characters = 0;
  bool cut = false;
  for (size_t i = 0; i < spaced.size(); ++i) {
    const char c = spaced[i];
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    if (!IsContinuationByte(c) && ++characters > kMaxStreamTitleChars) {
      cut = true;
      break;
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (cut) out += "\u2026";
  return out;
}

std::string CleanIcyMetadata(std::string_view text) {
  std::string out = ControlsToSpaces(text);
  // The title where the player reads it: StreamTitle='...'; first, else StreamTitle="...".
  size_t value = std::string::npos, end = std::string::npos;
  constexpr std::string_view kTitle = "StreamTitle='";
  constexpr std::string_view kDoubleQuoted = "StreamTitle=\"";
  if (const size_t start = out.find(kTitle); start != std::string::npos) {
    value = start + kTitle.size();
    end = out.find("';", value);
    if (end == std::string::npos && out.size() > value && out.back() == '\'') end = out.size() - 1;
  } else if (const size_t quoted = out.find(kDoubleQuoted); quoted != std::string::npos) {
    value = quoted + kDoubleQuoted.size();
    end = out.find('"', value);
  }
  if (end == std::string::npos) return out;  // no title in it
  return out.substr(0, value) + CleanStreamTitle(std::string_view(out).substr(value, end - value)) +
         out.substr(end);
}

bool IcyDemuxer::Feed(std::string_view bytes, const std::function<bool(std::string_view)>& audio,
                      const std::function<void(const std::string&)>& meta) {
  while (!bytes.empty()) {
    if (metaInt_ <= 0) return audio(bytes);
    if (metaLeft_ < 0 && untilMeta_ > 0) {
      const size_t n = size_t(std::min<int64_t>(untilMeta_, int64_t(bytes.size())));
      if (!audio(bytes.substr(0, n))) return false;
      untilMeta_ -= int64_t(n);
      bytes.remove_prefix(n);
      continue;
    }
    if (metaLeft_ < 0) {  // the length byte
      metaLeft_ = static_cast<unsigned char>(bytes.front()) * 16;
      metaText_.clear();
      bytes.remove_prefix(1);
    } else {
      const size_t n = std::min<size_t>(size_t(metaLeft_), bytes.size());
      metaText_.append(bytes.substr(0, n));
      metaLeft_ -= int(n);
      bytes.remove_prefix(n);
    }
    if (metaLeft_ == 0) {
      const std::string text = metaText_.substr(0, metaText_.find('\0'));
      if (!text.empty()) meta(text);
      metaLeft_ = -1;
      untilMeta_ = metaInt_;
    }
  }
  return true;
}

int64_t IcyMetaInt(const http::Response& head) {
  const std::string* value = head.Find("icy-metaint");
  if (!value) return 0;
  int64_t n = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (error != std::errc() || end != value->data() + value->size() || n <= 0) return 0;
  return n;
}

HeaderBlocks HeaderTagBlocks(const http::Response& head) {
  HeaderBlocks blocks;
  if (!head.statusLine.empty()) AppendLine(blocks.http, head.statusLine);
  for (const http::Header& h : head.headers) {
    const std::string line = h.name + ": " + h.value;
    AppendLine(blocks.http, line);
    if (StartsWithNoCase(h.name, "icy-")) AppendLine(blocks.icy, line);
  }
  blocks.http += '\0';
  if (!blocks.icy.empty()) blocks.icy += '\0';
  return blocks;
}

}  // namespace tb::audio
