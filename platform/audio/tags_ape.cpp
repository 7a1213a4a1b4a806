// APE tags (versions 1 and 2), as WavPack, Monkey's Audio, Musepack and some MP3 files carry
// them: found by their footer at the end of the file (or right before an ID3v1 block), else by a
// header at the start. Text items become "Key=value", a list of values (separated by NULs) one
// entry per value; binary items and external locators are left out.
#include "platform/audio/tags_formats.h"

#include <algorithm>

namespace tb::audio::tags {

namespace {

constexpr size_t kApeFrameSize = 32;  // the header and the footer
constexpr size_t kId3v1Size = 128;
constexpr uint32_t kHasNoFooter = 1u << 30;
constexpr uint32_t kIsHeader = 1u << 29;
constexpr uint32_t kItemKindMask = 3u << 1;  // 0 text, 1 binary, 2 external locator

struct ApeFrame {
  uint32_t version = 0;
  uint32_t size = 0;   // items and footer, without the header
  uint32_t items = 0;
  uint32_t flags = 0;
};

std::optional<ApeFrame> ParseFrame(const std::optional<std::string>& bytes) {
  if (!bytes || bytes->size() != kApeFrameSize || bytes->compare(0, 8, "APETAGEX") != 0) {
    return std::nullopt;
  }
  ApeFrame frame{LoadLe32(bytes->data() + 8), LoadLe32(bytes->data() + 12),
                 LoadLe32(bytes->data() + 16), LoadLe32(bytes->data() + 20)};
  if (frame.version != 1000 && frame.version != 2000) return std::nullopt;
  return frame;
}

void AddValues(std::string_view key, std::string_view values, TagList& list) {
  while (!values.empty()) {
    const std::string_view value = UpToNul(values);
    if (!value.empty()) list.Add(key, value);
    values.remove_prefix(std::min(values.size(), value.size() + 1));
  }
}

// The list of the items; nothing when an item runs past the items' end.
std::optional<std::string> ParseItems(std::string_view items, const ApeFrame& frame) {
  ByteCursor cursor(items);
  TagList list;
  for (uint32_t i = 0; i < frame.items; ++i) {
    uint32_t valueSize = 0;
    uint32_t itemFlags = 0;
    if (!cursor.Le32(&valueSize) || !cursor.Le32(&itemFlags)) return std::nullopt;
    const std::string_view rest = items.substr(cursor.Position());
    const size_t keyEnd = rest.find('\0');
    std::string_view value;
    if (keyEnd == std::string_view::npos || keyEnd == 0 || !cursor.Skip(keyEnd + 1) ||
        !cursor.Take(valueSize, &value)) {
      return std::nullopt;
    }
    const bool text = frame.version == 1000 || (itemFlags & kItemKindMask) == 0;
    if (text) AddValues(rest.substr(0, keyEnd), value, list);
  }
  if (list.Empty()) return std::nullopt;
  return list.Finish();
}

// The tag whose footer ends at `end`.
std::optional<std::string> ReadTagEndingAt(const TagFile& file, uint64_t end) {
  if (end < kApeFrameSize) return std::nullopt;
  const uint64_t footerAt = end - kApeFrameSize;
  const std::optional<ApeFrame> footer = ParseFrame(file.Read(footerAt, kApeFrameSize));
  if (!footer || (footer->flags & kIsHeader) || footer->size < kApeFrameSize ||
      footer->size > end) {
    return std::nullopt;
  }
  const uint64_t itemsAt = end - footer->size;
  const std::optional<std::string> items = file.Read(itemsAt, footer->size - kApeFrameSize);
  if (!items) return std::nullopt;
  return ParseItems(*items, *footer);
}

// The tag that opens the file with a header.
std::optional<std::string> ReadTagAtStart(const TagFile& file) {
  const std::optional<ApeFrame> header = ParseFrame(file.Read(0, kApeFrameSize));
  if (!header || !(header->flags & kIsHeader)) return std::nullopt;
  const uint64_t footerBytes = (header->flags & kHasNoFooter) ? 0 : kApeFrameSize;
  if (header->size < footerBytes) return std::nullopt;
  const std::optional<std::string> items = file.Read(kApeFrameSize, header->size - footerBytes);
  if (!items) return std::nullopt;
  return ParseItems(*items, *header);
}

}  // namespace

void ReadApeTags(const TagFile& file, TagBlocks& blocks) {
  std::optional<std::string> list = ReadTagEndingAt(file, file.Size());
  if (!list && file.Size() >= kId3v1Size && ReadId3v1(file)) {
    list = ReadTagEndingAt(file, file.Size() - kId3v1Size);
  }
  if (!list) list = ReadTagAtStart(file);
  if (list) blocks[TagKind::Ape] = std::move(*list);
}

}  // namespace tb::audio::tags
