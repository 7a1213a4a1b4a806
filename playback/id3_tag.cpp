// ID3v2 frame walk and text decoding.
//
// Header flags: 0x80 unsynchronisation (versions 2.2 and 2.3: the whole tag after its header;
// version 2.4: every frame), 0x40 extended header (versions 2.3, 2.4; in 2.2 it marks a compressed
// tag, which no reader can use). Version 2.4 frames also carry their own unsynchronisation and
// data-length flags.
#include "playback/id3_tag.h"

#include <cstdint>

#include "playback/tag_text.h"

namespace {

constexpr size_t kTagHeaderSize = 10;

uint32_t Byte(std::string_view data, size_t at) { return static_cast<unsigned char>(data[at]); }

uint32_t BigEndian(std::string_view data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | Byte(data, at + i);
  return value;
}

uint32_t Synchsafe(std::string_view data, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 7 | (Byte(data, at + i) & 0x7F);
  return value;
}

// Undoes unsynchronisation: every FF 00 pair stands for FF.
std::string RemoveUnsync(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (Byte(data, i) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') ++i;
  }
  return out;
}

struct FrameLayout {
  size_t idSize;
  size_t headerSize;
};

FrameLayout LayoutOf(int version) { return version == 2 ? FrameLayout{3, 6} : FrameLayout{4, 10}; }

uint32_t FrameSize(std::string_view data, size_t at, int version) {
  if (version == 2) return BigEndian(data, at, 3);
  if (version == 3) return BigEndian(data, at, 4);
  return Synchsafe(data, at);
}

// The usable data of a frame of version 2.3 or 2.4 after its format flags; nothing when it is
// compressed or encrypted.
std::optional<std::string> FrameData(std::string_view body, int version, uint32_t formatFlags,
                                     bool tagUnsync) {
  if (version == 3) {
    if (formatFlags & 0xC0) return std::nullopt;  // compressed, encrypted
    if (formatFlags & 0x20) {                     // grouping byte
      if (body.empty()) return std::nullopt;
      body.remove_prefix(1);
    }
    return std::string(body);
  }
  if (version == 4) {
    if (formatFlags & 0x0C) return std::nullopt;  // compressed, encrypted
    if (formatFlags & 0x40) {                     // grouping byte
      if (body.empty()) return std::nullopt;
      body.remove_prefix(1);
    }
    if (formatFlags & 0x01) {  // data length indicator
      if (body.size() < 4) return std::nullopt;
      body.remove_prefix(4);
    }
    if ((formatFlags & 0x02) || tagUnsync) return RemoveUnsync(body);
  }
  return std::string(body);
}

void WalkFrames(std::string_view data, int version, bool tagUnsync, std::vector<Id3Frame>& out) {
  const FrameLayout layout = LayoutOf(version);
  size_t at = 0;
  while (data.size() >= layout.headerSize && at <= data.size() - layout.headerSize) {
    if (data[at] == '\0') break;  // padding
    const uint32_t size = FrameSize(data, at + layout.idSize, version);
    if (size == 0 || size > data.size() - at - layout.headerSize) break;
    const std::string_view body = data.substr(at + layout.headerSize, size);
    const uint32_t formatFlags = version == 2 ? 0 : Byte(data, at + 9);
    if (std::optional<std::string> usable = FrameData(body, version, formatFlags, tagUnsync)) {
      out.push_back(Id3Frame{std::string(data.substr(at, layout.idSize)), std::move(*usable)});
    }
    at += layout.headerSize + size;
  }
}

// The version 2.2 form of the ids the player looks up; empty for ids that version lacks.
std::string_view Version22Id(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kIds[] = {
      {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TYER", "TYE"},
      {"TRCK", "TRK"}, {"TCON", "TCO"}, {"COMM", "COM"},
  };
  for (const auto& [full, shortId] : kIds) {
    if (full == id) return shortId;
  }
  return {};
}

std::string_view TrimTrailingNuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::optional<Id3Tag> ParseId3Tag(std::string_view tag) {
  if (tag.size() < kTagHeaderSize || tag.substr(0, 3) != "ID3") return std::nullopt;
  Id3Tag parsed;
  parsed.version = static_cast<int>(Byte(tag, 3));
  if (parsed.version < 2 || parsed.version > 4) return std::nullopt;
  const uint32_t flags = Byte(tag, 5);
  const size_t size = Synchsafe(tag, 6);
  std::string_view stored = tag.substr(kTagHeaderSize, size);
  if (parsed.version == 2 && (flags & 0x40)) return parsed;  // compressed tag: no readable frames

  std::string unsynced;
  if (parsed.version < 4 && (flags & 0x80)) {
    unsynced = RemoveUnsync(stored);
    stored = unsynced;
  }
  size_t framesAt = 0;
  if (parsed.version > 2 && (flags & 0x40)) {
    if (stored.size() < 4) return parsed;
    const size_t extended =
        parsed.version == 3 ? size_t{4} + BigEndian(stored, 0, 4) : size_t{Synchsafe(stored, 0)};
    if (extended > stored.size()) return parsed;
    framesAt = extended;
  }
  WalkFrames(stored.substr(framesAt), parsed.version, parsed.version == 4 && (flags & 0x80),
             parsed.frames);
  return parsed;
}

std::vector<Id3Frame> ParseId3SubFrames(std::string_view data, int version) {
  std::vector<Id3Frame> frames;
  const size_t headerSize = 10;
  size_t at = 0;
  while (data.size() >= headerSize && at <= data.size() - headerSize) {
    const uint32_t size = version == 4 ? Synchsafe(data, at + 4) : BigEndian(data, at + 4, 4);
    if (size == 0 || size > data.size() - at - headerSize) break;
    frames.push_back(
        Id3Frame{std::string(data.substr(at, 4)), std::string(data.substr(at + headerSize, size))});
    at += headerSize + size;
  }
  return frames;
}

std::string FindId3Frame(std::string_view tag, std::string_view id) {
  const std::optional<Id3Tag> parsed = ParseId3Tag(tag);
  if (!parsed) return {};
  const std::string_view wanted = parsed->version == 2 ? Version22Id(id) : id;
  if (wanted.empty()) return {};
  for (const Id3Frame& frame : parsed->frames) {
    if (frame.id != wanted) continue;
    return id == "COMM" ? DecodeId3Comment(frame.body) : DecodeId3Text(frame.body);
  }
  return {};
}

std::string DecodeId3Text(std::string_view body) {
  if (body.size() < 2) return {};
  const std::string_view text = body.substr(1);
  switch (Byte(body, 0)) {
    case 0:
      return Latin1ToUtf8(UpToNul(TrimTrailingNuls(text)));
    case 1: {
      if (text.size() < 2) return {};
      const bool bigEndian = Byte(text, 0) == 0xFE && Byte(text, 1) == 0xFF;
      return Utf16ToUtf8(text.substr(2), bigEndian).value_or(std::string());
    }
    case 2:
      return Utf16ToUtf8(text, true).value_or(std::string());
    case 3:
      return std::string(UpToNul(TrimTrailingNuls(text)));
    default:
      return {};
  }
}

std::string DecodeId3Comment(std::string_view body) {
  constexpr size_t kTextAfterLanguage = 4;  // encoding byte and language code
  if (body.size() < kTextAfterLanguage) return {};
  const uint32_t encoding = Byte(body, 0);
  size_t textAt = std::string_view::npos;
  if (encoding == 1 || encoding == 2) {
    for (size_t i = kTextAfterLanguage; i + 1 < body.size(); i += 2) {
      if (body[i] == '\0' && body[i + 1] == '\0') {
        textAt = i + 2;
        break;
      }
    }
  } else {
    const size_t nul = body.find('\0', kTextAfterLanguage);
    if (nul != std::string_view::npos) textAt = nul + 1;
  }
  if (textAt == std::string_view::npos) return {};
  return DecodeId3Text(std::string(1, body[0]) + std::string(body.substr(textAt)));
}
