// Reading the tags of a local file: the container is told from its first bytes and its own tag
// readers run; the tags that any file may carry at its start or end (ID3v2, APE, ID3v1) are looked
// for around it. Only the head, the tail and the tag-bearing pieces of the file are read.
#include "platform/audio/tags.h"

#include <array>

#include "platform/audio/tags_formats.h"

namespace tb::audio {

namespace {

// The genre list of the ID3v1 standard, entries 0 to 79.
constexpr std::array<std::string_view, 80> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
};

using tags::TagFile;

bool IsMp4AtomType(std::string_view type) {
  return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" ||
         type == "skip" || type == "wide";
}

// `start` is where the container begins: past a leading ID3v2 tag.
void ReadContainerTags(const TagFile& file, uint64_t start, TagBlocks& blocks) {
  const std::optional<std::string> head = file.Read(start, 8);
  if (!head) return;
  const std::string_view magic = std::string_view(*head).substr(0, 4);
  if (magic == "fLaC") {
    tags::ReadFlacTags(file, start, blocks);
  } else if (magic == "OggS") {
    tags::ReadOggTags(file, start, blocks);
  } else if (start == 0 && magic == "RIFF") {
    tags::ReadRiffTags(file, blocks);
  } else if (start == 0 && magic == "FORM") {
    tags::ReadAiffTags(file, blocks);
  } else if (start == 0 && magic == "DSD ") {
    tags::ReadDsfTags(file, blocks);
  } else if (start == 0 && magic == "\x30\x26\xB2\x75") {
    tags::ReadAsfTags(file, blocks);
  } else if (start == 0 && magic == "\x1A\x45\xDF\xA3") {
    tags::ReadMatroskaTags(file, blocks);
  } else if (start == 0 && IsMp4AtomType(std::string_view(*head).substr(4, 4))) {
    tags::ReadMp4Tags(file, blocks);
  } else if (start == 0) {
    tags::ReadModuleTitle(file, blocks);
  }
}

}  // namespace

TagBlocks ReadFileTags(const std::string& path) {
  TagBlocks blocks;
  const TagFile file(path);
  if (!file.IsOpen()) return blocks;

  // An ID3v2 tag opens MP3 and AAC files and sometimes a FLAC or Ogg file; the container follows.
  uint64_t start = 0;
  if (std::optional<std::string> id3 = tags::ReadId3v2(file, 0, file.Size())) {
    start = id3->size();
    blocks[TagKind::Id3v2] = std::move(*id3);
  }
  ReadContainerTags(file, start, blocks);
  tags::ReadApeTags(file, blocks);
  if (std::optional<std::string> id3v1 = tags::ReadId3v1(file)) {
    blocks[TagKind::Id3v1] = std::move(*id3v1);
  }
  return blocks;
}

std::string_view Id3v1GenreName(int genre) {
  return genre >= 0 && genre < static_cast<int>(kGenreNames.size()) ? kGenreNames[genre]
                                                                     : std::string_view();
}

}  // namespace tb::audio
