// CUE sheet reading: one command a line ("FILE", "TRACK", "INDEX", "TITLE", "PERFORMER"), values
// quoted or bare; the other commands (PREGAP, REM, FLAGS, ...) are passed over.
#include "platform/audio/cue_sheet.h"

#include <cstdio>
#include <memory>

namespace tb::audio {
namespace {

// ReadCueSheet asks for one byte more than this, so a larger file is noticed and refused.
constexpr size_t kMaxSheetBytes = 1 << 20;

// Overlong forms fail through the 0xC2 lower bound and the `min` checks. Surrogates, values above
// U+10FFFF and sequences cut off by the end also fail: C3 A9 decodes to 0xE9, at least 0x80, and
// passes.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    unsigned min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    // 0x3F >> extra keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three,
    // 0x07 for four.
    unsigned value = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      value = value << 6 | (cc & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Each byte of 0x80 or above becomes two bytes, so 0xE9 becomes C3 A9.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The next word of `rest`, or the quoted text when it starts with a quote; `rest` moves past it.
std::string NextField(std::string_view& rest) {
  rest = Trim(rest);
  std::string field;
  if (!rest.empty() && rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    field = std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    return field;
  }
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  field = std::string(rest.substr(0, end));
  rest.remove_prefix(end);
  return field;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Only one or two digits are accepted, and anything else gives 0. ParseCueSheet drops a track
// numbered 0, as with "00".
int TrackNumber(const std::string& text) {
  if (text.empty() || text.size() > 2) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A number of at most `digits` decimal digits, or -1.
int64_t Decimal(std::string_view text, size_t digits) {
  if (text.empty() || text.size() > digits) return -1;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "mm:ss:ff" in CUE frames, or -1. Minutes may pass 99 (a long file holding a whole album).
int64_t CueTime(std::string_view text) {
  const size_t first = text.find(':');
  const size_t second = first == text.npos ? text.npos : text.find(':', first + 1);
  if (second == text.npos) return -1;
  const int64_t minutes = Decimal(text.substr(0, first), 5);
  const int64_t seconds = Decimal(text.substr(first + 1, second - first - 1), 2);
  const int64_t frames = Decimal(text.substr(second + 1), 2);
  if (minutes < 0 || seconds < 0 || seconds > 59 || frames < 0 || frames >= kCueFramesPerSecond) {
    return -1;
  }
  return (minutes * 60 + seconds) * kCueFramesPerSecond + frames;
}

// Empty values are left out. Each entry ends with a NUL, and the caller adds the final empty
// entry.
void AddTag(std::string& list, const char* name, const std::string& value) {
  if (value.empty()) return;
  list += name;
  list += '=';
  list += value;
  list += '\0';
}

}  // namespace

// The encoding is decided once for the whole text. Lines split on '\n', and '\r' is trimmed as
// blank. Only INDEX 01 places a track, in the latest FILE. TITLE and PERFORMER before any kept
// TRACK describe the disc. Because a dropped track is never pushed, lines after it still apply to
// the previous kept track.
std::optional<CueSheet> ParseCueSheet(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const bool utf8 = IsValidUtf8(text);
  const auto decoded = [utf8](std::string value) { return utf8 ? value : Latin1ToUtf8(value); };
  CueSheet sheet;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string command = Upper(NextField(line));
    if (command == "FILE") {
      CueFile file;
      file.name = NextField(line);
      file.type = Upper(NextField(line));
      if (!utf8) file.latin1Name = Latin1ToUtf8(file.name);
      sheet.files.push_back(std::move(file));
    } else if (command == "TRACK") {
      CueTrack track;
      track.number = TrackNumber(NextField(line));
      track.audio = Upper(NextField(line)) == "AUDIO";
      if (track.number > 0) sheet.tracks.push_back(std::move(track));
    } else if (command == "INDEX" && !sheet.tracks.empty() && !sheet.files.empty()) {
      const bool first = Decimal(NextField(line), 2) == 1;
      const int64_t time = CueTime(NextField(line));
      if (first && time >= 0) {
        sheet.tracks.back().file = static_cast<int>(sheet.files.size()) - 1;
        sheet.tracks.back().start = time;
      }
    } else if (command == "TITLE" || command == "PERFORMER") {
      const std::string value = decoded(NextField(line));
      const bool title = command == "TITLE";
      if (sheet.tracks.empty()) {
        (title ? sheet.title : sheet.performer) = value;
      } else {
        (title ? sheet.tracks.back().title : sheet.tracks.back().performer) = value;
      }
    }
  }
  if (sheet.tracks.empty()) return std::nullopt;
  return sheet;
}

// A short read, whether end of file or error, is taken as the whole text.
std::optional<CueSheet> ReadCueSheet(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::string text(kMaxSheetBytes + 1, '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file.get());
  if (got > kMaxSheetBytes) return std::nullopt;
  text.resize(got);
  return ParseCueSheet(text);
}

// Only the first track with the number contributes TITLE and ARTIST, but ALBUM and TRACKNUMBER are
// added even when none matches. Track 2 titled X on disc Y gives TITLE=X, ALBUM=Y, TRACKNUMBER=2,
// each NUL-ended, and then one more NUL.
std::string CueTrackTags(const CueSheet* sheet, int number) {
  std::string list;
  if (sheet) {
    for (const CueTrack& track : sheet->tracks) {
      if (track.number != number) continue;
      AddTag(list, "TITLE", track.title);
      AddTag(list, "ARTIST", track.performer.empty() ? sheet->performer : track.performer);
      break;
    }
    AddTag(list, "ALBUM", sheet->title);
  }
  AddTag(list, "TRACKNUMBER", std::to_string(number));
  list += '\0';
  return list;
}

}  // namespace tb::audio
