#pragma once
// Tags as the player reads them, one block per kind. The kind numbers are the ones the player
// asks for. Blocks keep the file's own bytes:
//  - Id3v1: the raw 128-byte block;  Id3v2: the whole tag, header included;
//  - Ogg (Vorbis comments, also from FLAC and Opus), Ape, Mp4, RiffInfo: a list of
//    "NAME=value" texts in file order, each ended by a NUL, the list ended by an empty text (so
//    the block ends in two NULs);
//  - Http, Icy (network streams): "Name: value" header lines, each ended by a line feed, the
//    block ended by a NUL (the HTTP block begins with the status line);
//  - Meta: the last ICY metadata text ("StreamTitle='...';"), NUL-terminated.
#include <map>
#include <string>

namespace tb::audio {

enum class TagKind : int {
  Id3v1 = 0,
  Id3v2 = 1,
  Ogg = 2,
  Http = 3,
  Icy = 4,
  Meta = 5,
  Ape = 6,
  Mp4 = 7,
  Wma = 8,
  MediaFoundation = 13,
  RiffInfo = 0x100,
};

using TagBlocks = std::map<TagKind, std::string>;

// Every tag block a local file holds. Outside bytes: each parser is bounds-checked, and a
// corrupt or truncated tag is left out rather than read past its end.
TagBlocks ReadFileTags(const std::string& path);

}  // namespace tb::audio
