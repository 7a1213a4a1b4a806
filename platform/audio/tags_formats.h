#pragma once
// The readers of each tag family, called by ReadFileTags for the containers that carry them.
// Each adds the blocks it finds to `blocks` and leaves out a tag that is corrupt or truncated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/tags.h"
#include "platform/audio/tags_io.h"

namespace tb::audio::tags {

// ID3 (tags_id3.cpp).
// The whole ID3v2 tag at `offset` when it lies entirely before `end`.
std::optional<std::string> ReadId3v2(const TagFile& file, uint64_t offset, uint64_t end);
// The last 128 bytes of the file when they are an ID3v1 block.
std::optional<std::string> ReadId3v1(const TagFile& file);

// Vorbis comments (tags_vorbis.cpp).
// The "NAME=value" list of a Vorbis comment structure (vendor string, then the comments).
std::optional<std::string> VorbisCommentList(std::string_view comment);
// FLAC metadata blocks from the "fLaC" marker at `offset`.
void ReadFlacTags(const TagFile& file, uint64_t offset, TagBlocks& blocks);
// The comment header of the first Vorbis, Opus, FLAC or Speex stream of an Ogg file whose first
// page lies at `offset`.
void ReadOggTags(const TagFile& file, uint64_t offset, TagBlocks& blocks);

// APE tags at the end of the file (before an ID3v1 block) or at its start (tags_ape.cpp).
void ReadApeTags(const TagFile& file, TagBlocks& blocks);

// iTunes-style metadata of an MP4 / M4A file (tags_mp4.cpp).
void ReadMp4Tags(const TagFile& file, TagBlocks& blocks);

// Chunked containers (tags_riff.cpp): RIFF WAVE (INFO list and ID3v2 chunk), AIFF and AIFF-C
// (text chunks and ID3v2 chunk) and DSF (ID3v2 metadata block).
void ReadRiffTags(const TagFile& file, TagBlocks& blocks);
void ReadAiffTags(const TagFile& file, TagBlocks& blocks);
void ReadDsfTags(const TagFile& file, TagBlocks& blocks);

// ASF / WMA content descriptions (tags_asf.cpp).
void ReadAsfTags(const TagFile& file, TagBlocks& blocks);

// Matroska and WebM tags (tags_matroska.cpp), as a Vorbis-comment-shaped list.
void ReadMatroskaTags(const TagFile& file, TagBlocks& blocks);

// The song title in the header of a MOD, XM, S3M or IT tracker module (tags_module.cpp).
void ReadModuleTitle(const TagFile& file, TagBlocks& blocks);

}  // namespace tb::audio::tags
