// ICY metadata and header tag blocks of URL streams (see url_icy.h).
//
// Each metadata block is one length byte (the text length divided by 16) and that many times 16
// bytes of text padded with NULs; a length of 0 means "no change".
#include "platform/audio/url_icy.h"

#include <algorithm>
#include <charconv>

#include "platform/text/outside_text.h"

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

// Header texts come cleaned, so no line end or NUL reaches the block and every line stays
// reachable.
void AppendLine(std::string& block, std::string_view line) {
  block += text::CleanOutsideText(line, text::kMaxLongTextChars);
  block += '\n';
}

}  // namespace

std::string CleanIcyMetadata(std::string_view text) {
  // A metadata block holds at most 255 * 16 bytes.
  const std::string out = text::CleanOutsideText(text, 255 * 16);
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
  return out.substr(0, value) +
         text::CleanOutsideText(std::string_view(out).substr(value, end - value)) + out.substr(end);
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
