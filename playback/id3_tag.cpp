// ID3v2 frame walk and text decoding.
//
// Header flags: 0x80 unsynchronisation (versions 2.2 and 2.3: the whole tag after its header;
// version 2.4: every frame), 0x40 extended header (versions 2.3, 2.4; in 2.2 it marks a compressed
// tag, which no reader can use). Version 2.4 frames also carry their own unsynchronisation and
// data-length flags.
//
// Tags as taggers really write them: some write version 2.4 frame sizes as plain 32-bit numbers
// instead of synchsafe ones, some set the extended-header flag without writing one, and some
// leave frames of size 0 among the others. Each is recognised by what follows it.
#include "playback/id3_tag.h"

#include <cstdint>

#include "platform/audio/tags.h"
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

bool IsFrameId(std::string_view id) {
  for (const char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return !id.empty();
}

// True when a frame that ends at `at` leaves the walk at a sound place: the end of the frames,
// the padding after them, or the header of the next frame.
bool IsFrameBoundary(std::string_view data, size_t at, const FrameLayout& layout) {
  if (at > data.size()) return false;
  if (at == data.size() || data.find_first_not_of('\0', at) == std::string_view::npos) return true;
  return data.size() - at >= layout.headerSize && IsFrameId(data.substr(at, layout.idSize));
}

// The body size of the frame at `at`. A version 2.4 size that is no valid synchsafe number, or
// whose synchsafe reading lands inside a frame where the plain reading lands on a boundary, was
// written as a plain number.
uint32_t FrameSize(std::string_view data, size_t at, int version) {
  const FrameLayout layout = LayoutOf(version);
  const size_t sizeAt = at + layout.idSize;
  if (version == 2) return BigEndian(data, sizeAt, 3);
  const uint32_t plain = BigEndian(data, sizeAt, 4);
  if (version == 3 || (plain & 0x80808080u)) return plain;
  const uint32_t synchsafe = Synchsafe(data, sizeAt);
  if (synchsafe == plain) return plain;
  const size_t bodyAt = at + layout.headerSize;
  const auto endsWell = [&](uint32_t size) {
    return size <= data.size() - bodyAt && IsFrameBoundary(data, bodyAt + size, layout);
  };
  if (!endsWell(synchsafe) && endsWell(plain)) return plain;
  return synchsafe;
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

// Walks the frames of `data` until padding, bytes that are no frame header, or a frame running
// past the end; a frame of size 0 is passed over.
void WalkFrames(std::string_view data, int version, bool tagUnsync, std::vector<Id3Frame>& out) {
  const FrameLayout layout = LayoutOf(version);
  size_t at = 0;
  while (data.size() >= layout.headerSize && at <= data.size() - layout.headerSize) {
    if (!IsFrameId(data.substr(at, layout.idSize))) break;  // padding or garbage
    const uint32_t size = FrameSize(data, at, version);
    if (size > data.size() - at - layout.headerSize) break;
    if (size == 0) {
      at += layout.headerSize;
      continue;
    }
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
  // A flag without the header it announces: the frames begin right away.
  const bool hasExtended = (flags & 0x40) && !IsFrameId(stored.substr(0, 4));
  if (parsed.version > 2 && hasExtended) {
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
  const int layoutVersion = version == 4 ? 4 : 3;
  size_t at = 0;
  while (data.size() >= headerSize && at <= data.size() - headerSize) {
    const uint32_t size = FrameSize(data, at, layoutVersion);
    if (size == 0 || size > data.size() - at - headerSize) break;
    frames.push_back(
        Id3Frame{std::string(data.substr(at, 4)), std::string(data.substr(at + headerSize, size))});
    at += headerSize + size;
  }
  return frames;
}

namespace {

// The frame's text values, joined the way taggers show several values. Version 2.4 separates
// values by NULs; earlier versions end the text at the first NUL.
std::string TextFrameValue(const Id3Frame& frame, int version, bool isGenre) {
  std::vector<std::string> values = DecodeId3TextValues(frame.body);
  if (version < 4 && values.size() > 1) values.resize(1);
  if (!isGenre) return JoinTagValues(values);
  std::vector<std::string> genres;
  for (const std::string& value : values) {
    for (std::string& genre : Id3Genres(value)) genres.push_back(std::move(genre));
  }
  return JoinTagValues(genres);
}

// Comments a player stores for itself (iTunes' "iTunNORM" loudness, "iTunSMPB" gapless data,
// "iTunPGAP", "iTunes_CDDB_IDs", ...), which are no text for the listener.
bool IsMachineComment(std::string_view description) { return description.starts_with("iTun"); }

// The listener's comment: the first comment frame without a description, else the first whose
// description is not a player's own data, else a user text frame named "comment" (as ffmpeg
// writes an MP3's comment).
std::string UserComment(const Id3Tag& tag) {
  const std::string_view commentId = tag.version == 2 ? "COM" : "COMM";
  const std::string_view userTextId = tag.version == 2 ? "TXX" : "TXXX";
  std::optional<std::string> described;
  std::optional<std::string> userText;
  for (const Id3Frame& frame : tag.frames) {
    if (frame.id == commentId) {
      const std::optional<Id3DescribedText> comment = ParseId3Comment(frame.body);
      if (!comment || comment->text.empty()) continue;
      if (comment->description.empty()) return comment->text;
      if (!described && !IsMachineComment(comment->description)) described = comment->text;
    } else if (frame.id == userTextId && !userText) {
      const std::optional<Id3DescribedText> text = ParseId3UserText(frame.body);
      if (text && !text->text.empty() && EqualNoCase(text->description, "comment")) {
        userText = text->text;
      }
    }
  }
  return described ? *described : userText.value_or(std::string());
}

// Splits a UTF-16 text (no mark) into its values at each 0 unit.
std::vector<std::string_view> SplitUtf16(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == '\0' && text[i + 1] == '\0') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 2;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view TrimTrailingNulPairs(std::string_view text) {
  if (text.size() % 2) text.remove_suffix(1);
  while (text.size() >= 2 && text[text.size() - 1] == '\0' && text[text.size() - 2] == '\0') {
    text.remove_suffix(2);
  }
  return text;
}

bool StartsWithMark(std::string_view text) {
  return text.size() >= 2 && ((Byte(text, 0) == 0xFE && Byte(text, 1) == 0xFF) ||
                              (Byte(text, 0) == 0xFF && Byte(text, 1) == 0xFE));
}

// A described text (comment or user text frame) from `at`, the description's first byte: the
// description, its terminator, then the text, all in the encoding of the frame's first byte.
std::optional<Id3DescribedText> DescribedText(std::string_view body, size_t at) {
  if (body.size() < at) return std::nullopt;
  const uint32_t encoding = Byte(body, 0);
  size_t end = std::string_view::npos;
  size_t textAt = std::string_view::npos;
  if (encoding == 1 || encoding == 2) {
    for (size_t i = at; i + 1 < body.size(); i += 2) {
      if (body[i] == '\0' && body[i + 1] == '\0') {
        end = i;
        textAt = i + 2;
        break;
      }
    }
  } else {
    end = body.find('\0', at);
    if (end != std::string_view::npos) textAt = end + 1;
  }
  if (textAt == std::string_view::npos) return std::nullopt;
  const std::string prefix(1, body[0]);
  return Id3DescribedText{DecodeId3Text(prefix + std::string(body.substr(at, end - at))),
                          DecodeId3Text(prefix + std::string(body.substr(textAt)))};
}

}  // namespace

std::string FindId3Frame(std::string_view tag, std::string_view id) {
  const std::optional<Id3Tag> parsed = ParseId3Tag(tag);
  if (!parsed) return {};
  if (id == "COMM") return UserComment(*parsed);
  const std::string_view wanted = parsed->version == 2 ? Version22Id(id) : id;
  if (wanted.empty()) return {};
  for (const Id3Frame& frame : parsed->frames) {
    if (frame.id == wanted) return TextFrameValue(frame, parsed->version, id == "TCON");
  }
  return {};
}

std::vector<std::string> DecodeId3TextValues(std::string_view body) {
  if (body.size() < 2) return {};
  std::string_view text = body.substr(1);
  std::vector<std::string> values;
  switch (Byte(body, 0)) {
    case 0:
    case 3: {
      text = TrimTrailingNuls(text);
      while (true) {
        const std::string_view value = UpToNul(text);
        values.push_back(Byte(body, 0) == 0 ? Latin1ToUtf8(value) : std::string(value));
        if (value.size() == text.size()) break;
        text.remove_prefix(value.size() + 1);
      }
      break;
    }
    case 1: {
      if (text.size() < 2) return {};
      // The first value's two first bytes are its mark, whatever they hold; later values carry
      // their own mark or go on in the byte order of the one before.
      bool bigEndian = Byte(text, 0) == 0xFE && Byte(text, 1) == 0xFF;
      bool first = true;
      for (std::string_view piece : SplitUtf16(TrimTrailingNulPairs(text.substr(2)))) {
        if (!first && StartsWithMark(piece)) {
          bigEndian = Byte(piece, 0) == 0xFE;
          piece.remove_prefix(2);
        }
        first = false;
        values.push_back(Utf16ToUtf8(piece, bigEndian).value_or(std::string()));
      }
      break;
    }
    case 2:
      for (const std::string_view piece : SplitUtf16(TrimTrailingNulPairs(text))) {
        values.push_back(Utf16ToUtf8(piece, true).value_or(std::string()));
      }
      break;
    default:
      break;
  }
  return values;
}

std::string DecodeId3Text(std::string_view body) {
  std::vector<std::string> values = DecodeId3TextValues(body);
  return values.empty() ? std::string() : std::move(values.front());
}

std::optional<Id3DescribedText> ParseId3Comment(std::string_view body) {
  constexpr size_t kDescriptionAt = 4;  // after the encoding byte and the language code
  return DescribedText(body, kDescriptionAt);
}

std::optional<Id3DescribedText> ParseId3UserText(std::string_view body) {
  return DescribedText(body, 1);
}

std::string DecodeId3Comment(std::string_view body) {
  const std::optional<Id3DescribedText> comment = ParseId3Comment(body);
  return comment ? comment->text : std::string();
}

std::vector<std::string> Id3Genres(std::string_view value) {
  std::vector<std::string> genres;
  // A reference by number (a name of the ID3v1 list; a number past it as it stands), or the
  // two-letter references for a remix and a cover.
  const auto addReference = [&](std::string_view ref) {
    if (ref == "RX") {
      genres.emplace_back("Remix");
    } else if (ref == "CR") {
      genres.emplace_back("Cover");
    } else if (!ref.empty() && ref.size() <= 3 &&
               ref.find_first_not_of("0123456789") == std::string_view::npos) {
      const std::string_view name = tb::audio::Id3v1GenreName(std::stoi(std::string(ref)));
      genres.emplace_back(name.empty() ? ref : name);
    } else {
      return false;
    }
    return true;
  };
  if (addReference(value)) return genres;
  while (value.starts_with("(") && !value.starts_with("((")) {
    const size_t close = value.find(')');
    if (close == std::string_view::npos || !addReference(value.substr(1, close - 1))) break;
    value.remove_prefix(close + 1);
  }
  if (value.starts_with("((")) value.remove_prefix(1);  // "((" stands for a "("
  if (!value.empty()) genres.emplace_back(value);
  return genres;
}
