// Tags of chunked containers: the INFO list of a RIFF WAVE file ("INAM=value" in file order, each
// value up to its NUL, as stored; the fields the player looks up by their common names, such as
// "INAM" as "Title", are each followed by an entry under that name too), the text chunks of an
// AIFF or AIFF-C file (NAME, AUTH, "(c) ", ANNO) in the same list form, and the ID3v2 tags that
// WAVE ("id3 " / "ID3 " chunk), AIFF ("ID3 " chunk) and DSF (metadata pointer) files carry. Only
// chunk headers and the tag chunks are read.
#include "platform/audio/tags_formats.h"

#include <algorithm>
#include <array>

namespace tb::audio::tags {

namespace {

constexpr int kMaxChunks = 4096;
constexpr size_t kChunkHeaderSize = 8;

constexpr std::array<CommonName, 8> kCommonNames = {{
    {"INAM", "Title"}, {"IART", "Artist"}, {"IPRD", "Album"},   {"ICRD", "Date"},
    {"IGNR", "Genre"}, {"ICMT", "Comment"}, {"ITRK", "Track"}, {"IPRT", "Track"},
}};

constexpr std::array<CommonName, 4> kAiffNames = {{
    {"NAME", "Title"}, {"AUTH", "Artist"}, {"(c) ", "Copyright"}, {"ANNO", "Comment"},
}};

bool IsAiffTextChunk(std::string_view id) {
  for (const CommonName& name : kAiffNames) {
    if (name.own == id) return true;
  }
  return false;
}

struct Chunk {
  std::string id;
  uint64_t bodyAt = 0;
  uint64_t size = 0;
};

// Calls visit(chunk) for each chunk of [begin, end) in order (sizes little- or big-endian, bodies
// padded to even lengths) until visit returns false or a chunk runs past the end. True when the
// walk met no chunk running past the end (a whole file, not a truncated one).
template <typename Visit>
bool WalkChunks(const TagFile& file, uint64_t begin, uint64_t end, bool bigEndian, Visit visit) {
  uint64_t at = begin;
  for (int i = 0; i < kMaxChunks && at <= end && end - at >= kChunkHeaderSize; ++i) {
    const std::optional<std::string> header = file.Read(at, kChunkHeaderSize);
    if (!header) return false;
    Chunk chunk{header->substr(0, 4), at + kChunkHeaderSize,
                bigEndian ? LoadBe32(header->data() + 4) : LoadLe32(header->data() + 4)};
    if (chunk.size > end - chunk.bodyAt) return false;
    if (!visit(chunk)) return true;
    at = chunk.bodyAt + chunk.size + (chunk.size & 1);
  }
  return true;
}

// The end of a container whose stated size may be wrong (files written while streaming).
uint64_t ContainerEnd(const TagFile& file, uint32_t statedSize) {
  return std::min<uint64_t>(file.Size(), kChunkHeaderSize + uint64_t{statedSize});
}

// The "NAME=value" list of an INFO list body (after its "INFO" type); nothing when a sub-chunk
// runs past it.
std::optional<std::string> InfoList(std::string_view body) {
  ByteCursor cursor(body);
  TagList list;
  while (cursor.Remaining() >= kChunkHeaderSize) {
    std::string_view id;
    uint32_t size = 0;
    std::string_view value;
    if (!cursor.Take(4, &id) || !cursor.Le32(&size) || !cursor.Take(size, &value)) {
      return std::nullopt;
    }
    if (size & 1) cursor.Skip(1);  // the pad byte may be missing after the last sub-chunk
    list.Add(id, value, kCommonNames);
  }
  if (list.Empty()) return std::nullopt;
  return list.Finish();
}

void AddId3Chunk(const TagFile& file, const Chunk& chunk, TagBlocks& blocks) {
  if (blocks.count(TagKind::Id3v2)) return;
  if (std::optional<std::string> tag = ReadId3v2(file, chunk.bodyAt, chunk.bodyAt + chunk.size)) {
    blocks[TagKind::Id3v2] = std::move(*tag);
  }
}

}  // namespace

void ReadRiffTags(const TagFile& file, TagBlocks& blocks) {
  const std::optional<std::string> header = file.Read(0, 12);
  if (!header || header->compare(0, 4, "RIFF") != 0 || header->compare(8, 4, "WAVE") != 0) return;
  const uint64_t end = ContainerEnd(file, LoadLe32(header->data() + 4));
  WalkChunks(file, 12, end, false, [&](const Chunk& chunk) {
    if (chunk.id == "LIST" && !blocks.count(TagKind::RiffInfo)) {
      const std::optional<std::string> type = file.Read(chunk.bodyAt, 4);
      if (type && *type == "INFO" && chunk.size >= 4) {
        if (const std::optional<std::string> body = file.Read(chunk.bodyAt + 4, chunk.size - 4)) {
          if (std::optional<std::string> list = InfoList(*body)) {
            blocks[TagKind::RiffInfo] = std::move(*list);
          }
        }
      }
    } else if (chunk.id == "id3 " || chunk.id == "ID3 ") {
      AddId3Chunk(file, chunk, blocks);
    }
    return true;
  });
}

void ReadAiffTags(const TagFile& file, TagBlocks& blocks) {
  const std::optional<std::string> header = file.Read(0, 12);
  if (!header || header->compare(0, 4, "FORM") != 0 ||
      (header->compare(8, 4, "AIFF") != 0 && header->compare(8, 4, "AIFC") != 0)) {
    return;
  }
  const uint32_t statedSize = LoadBe32(header->data() + 4);
  const uint64_t end = ContainerEnd(file, statedSize);
  // The text chunks lie around the sound data: they are kept only from a file that holds all
  // its stated size and is walked whole, so a truncated file never gives part of them.
  TagList texts;
  const bool whole = WalkChunks(file, 12, end, true, [&](const Chunk& chunk) {
    if (chunk.id == "ID3 " || chunk.id == "id3 ") {
      AddId3Chunk(file, chunk, blocks);
    } else if (IsAiffTextChunk(chunk.id) && chunk.size <= kMaxTagBytes) {
      if (const std::optional<std::string> text = file.Read(chunk.bodyAt, chunk.size)) {
        texts.Add(chunk.id, *text, kAiffNames);
      }
    }
    return true;
  });
  const bool holdsStatedSize = kChunkHeaderSize + uint64_t{statedSize} <= file.Size();
  if (whole && holdsStatedSize && !texts.Empty()) blocks[TagKind::RiffInfo] = texts.Finish();
}

void ReadDsfTags(const TagFile& file, TagBlocks& blocks) {
  // "DSD " chunk: its size (28), the file size, then the offset of the ID3v2 metadata (0: none).
  const std::optional<std::string> header = file.Read(0, 28);
  if (!header || header->compare(0, 4, "DSD ") != 0 || LoadLe64(header->data() + 4) != 28) return;
  const uint64_t metadataAt = LoadLe64(header->data() + 20);
  if (metadataAt == 0 || blocks.count(TagKind::Id3v2)) return;
  if (std::optional<std::string> tag = ReadId3v2(file, metadataAt, file.Size())) {
    blocks[TagKind::Id3v2] = std::move(*tag);
  }
}

}  // namespace tb::audio::tags
