// Reading the tags of a local file: the container is told from its first bytes, its own tag
// readers run, and the tags that any file may carry at its start or end (ID3v2, ID3v1, APE) are
// looked for around it. Only the head, the tail and the tag-bearing pieces of the file are read.
#include "platform/audio/tags.h"

#include "platform/audio/tags_formats.h"

namespace tb::audio {

namespace {

using tags::TagFile;

void ReadContainerTags(const TagFile& file, uint64_t start, TagBlocks& blocks) {
  const std::optional<std::string> head = file.Read(start, 4);
  if (!head) return;
  if (*head == "fLaC") {
    tags::ReadFlacTags(file, start, blocks);
  } else if (*head == "OggS") {
    tags::ReadOggTags(file, start, blocks);
  }
}

}  // namespace

TagBlocks ReadFileTags(const std::string& path) {
  TagBlocks blocks;
  const TagFile file(path);
  if (!file.IsOpen()) return blocks;

  // An ID3v2 tag opens MP3 and AAC files and sometimes a FLAC file; the container follows it.
  uint64_t start = 0;
  if (std::optional<std::string> id3 = tags::ReadId3v2(file, 0, file.Size())) {
    start = id3->size();
    blocks[TagKind::Id3v2] = std::move(*id3);
  }
  ReadContainerTags(file, start, blocks);
  if (std::optional<std::string> id3v1 = tags::ReadId3v1(file)) {
    blocks[TagKind::Id3v1] = std::move(*id3v1);
  }
  return blocks;
}

}  // namespace tb::audio
