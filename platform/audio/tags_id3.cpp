// ID3 tags, kept as the file's own bytes: the ID3v2 tag whole (versions 2.2 to 2.4, header,
// extended header, frames, padding and footer), since the player walks its frames itself, and the
// 128-byte ID3v1 block.
#include "platform/audio/tags_formats.h"

namespace tb::audio::tags {

namespace {

constexpr size_t kId3v2HeaderSize = 10;
constexpr size_t kId3v1Size = 128;
constexpr unsigned char kFooterFlag = 0x10;

// The whole size of the ID3v2 tag whose first 10 bytes are `header` (header, frames and the
// footer when flagged), or nothing when they are no ID3v2 header.
std::optional<uint64_t> Id3v2TagSize(std::string_view header) {
  if (header.size() < kId3v2HeaderSize || header.substr(0, 3) != "ID3") return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(header[i]); };
  const unsigned major = byte(3);
  if (major < 2 || major > 4 || byte(4) == 0xFF) return std::nullopt;
  uint64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (byte(i) & 0x80) return std::nullopt;  // not synchsafe: no ID3v2 header
    size = size << 7 | byte(i);
  }
  const bool footer = major == 4 && (byte(5) & kFooterFlag);
  return kId3v2HeaderSize + size + (footer ? kId3v2HeaderSize : 0);
}

}  // namespace

std::optional<std::string> ReadId3v2(const TagFile& file, uint64_t offset, uint64_t end) {
  const std::optional<std::string> header = file.Read(offset, kId3v2HeaderSize);
  if (!header) return std::nullopt;
  const std::optional<uint64_t> size = Id3v2TagSize(*header);
  if (!size || offset > end || *size > end - offset) return std::nullopt;
  return file.Read(offset, *size);
}

std::optional<std::string> ReadId3v1(const TagFile& file) {
  if (file.Size() < kId3v1Size) return std::nullopt;
  std::optional<std::string> block = file.Read(file.Size() - kId3v1Size, kId3v1Size);
  if (!block || block->compare(0, 3, "TAG") != 0) return std::nullopt;
  return block;
}

}  // namespace tb::audio::tags
