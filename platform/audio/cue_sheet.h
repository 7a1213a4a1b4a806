#pragma once
// CUE sheets: the text that describes a disc image, read for its track titles and for the files
// it names. Outside input: every line is bounded and anything not understood is passed over.
//
// Texts (TITLE, PERFORMER) come back as UTF-8: a sheet that is valid UTF-8 (with or without a
// byte-order mark) as it stands, any other as Latin-1, which is how older rippers wrote them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::audio {

struct CueFile {
  std::string name;  // as written, relative to the sheet's folder unless absolute
  std::string type;  // "BINARY", "MOTOROLA", "WAVE", "MP3", ... in upper case
};

struct CueTrack {
  int number = 0;
  bool audio = false;  // TRACK nn AUDIO
  std::string title;
  std::string performer;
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

}  // namespace tb::audio
