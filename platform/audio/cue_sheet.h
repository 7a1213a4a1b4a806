#pragma once
// CUE sheets: the text that describes a disc image, read for its track titles and for the files
// it names. Outside input: every line is bounded and anything not understood is passed over.
//
// Texts (TITLE, PERFORMER) come back as UTF-8: a sheet that is valid UTF-8 (with or without a
// byte-order mark) as it stands, any other as Latin-1, which is how older rippers wrote them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::audio {

struct CueFile {
  std::string name;  // the bytes as written, relative to the sheet's folder unless absolute
  std::string type;  // "BINARY", "MOTOROLA", "WAVE", "MP3", ... in upper case
  // The name read as Latin-1, in UTF-8, when the sheet is not UTF-8 (a sheet written on another
  // system names a file that was renamed to UTF-8 here); empty otherwise.
  std::string latin1Name;
};

// CUE times count frames of 1/75 s.
constexpr int kCueFramesPerSecond = 75;

struct CueTrack {
  int number = 0;
  bool audio = false;  // TRACK nn AUDIO
  std::string title;
  std::string performer;
  int file = -1;       // index in CueSheet::files of the file its INDEX 01 lies in; -1 for none
  int64_t start = -1;  // its INDEX 01 in CUE frames from the start of that file; -1 for none
};

struct CueSheet {
  std::string title;      // the disc's
  std::string performer;  // the disc's
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
};

// Nothing when the text holds no TRACK line.
std::optional<CueSheet> ParseCueSheet(std::string_view text);

// Reads and parses the sheet at `path` (bytes); nothing when it can't be read, is larger than a
// sheet can sensibly be, or holds no track.
std::optional<CueSheet> ReadCueSheet(const std::string& path);

// The sheet's texts for track `number` as a "NAME=value" list ended by an empty text (the
// TagKind::Ogg form): TITLE, ARTIST (the track's PERFORMER, else the disc's), ALBUM (the disc's
// TITLE) and TRACKNUMBER. With no sheet, the track number alone.
std::string CueTrackTags(const CueSheet* sheet, int number);

}  // namespace tb::audio
