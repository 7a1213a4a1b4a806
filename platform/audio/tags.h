#pragma once
// Tags as the player reads them, one block per kind. The kind numbers are the ones the player
// asks for. Blocks keep the file's own bytes:
//  - Id3v1: the raw 128-byte block;  Id3v2: the whole tag, header included;
//  - Ogg (Vorbis comments, also from FLAC and Opus), Ape, Mp4, RiffInfo: a list of
//    "NAME=value" texts in file order, each ended by a NUL, the list ended by an empty text (so
//    the block ends in two NULs). A field with several values (several artists) comes as one
//    entry per value. RiffInfo also holds the text chunks of AIFF files (NAME, AUTH, ...);
//  - Http, Icy (network streams): "Name: value" header lines, each ended by a line feed, the
//    block ended by a NUL (the HTTP block begins with the status line);
//  - Meta: the last ICY metadata text ("StreamTitle='...';"), NUL-terminated;
//  - MusicName: the song title in a tracker module's header (MOD, XM, S3M, IT), NUL-terminated.
#include <map>
#include <string>
#include <string_view>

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
  MusicName = 0x10000,
};

using TagBlocks = std::map<TagKind, std::string>;

// Every tag block a local file holds. Outside bytes: each parser is bounds-checked, and a
// corrupt or truncated tag is left out rather than read past its end.
TagBlocks ReadFileTags(const std::string& path);

// The name of a genre number of the ID3v1 list (entries 0 to 79, "Blues" to "Hard Rock"), the
// numbering that ID3v2 genre references and MP4 "gnre" atoms (counted from 1) use too. Empty
// for any other number.
std::string_view Id3v1GenreName(int genre);

}  // namespace tb::audio
