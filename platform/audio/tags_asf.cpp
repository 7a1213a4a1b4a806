// Tags of ASF files (WMA, WMV): the Content Description object ("Title", "Author", "Copyright",
// "Description", "Rating") and the Extended Content Description object ("WM/AlbumTitle", ...),
// in file order, as "Name=value" with the UTF-16 texts converted to UTF-8 and numbers in decimal.
// ASF names the artist, album, year, track and genre differently from every other tag family;
// each such entry is followed by one under the common name ("Artist", "Album", "Year",
// "TrackNumber", "Genre") so that a lookup by that name finds it.
#include "platform/audio/tags_formats.h"

#include <array>

namespace tb::audio::tags {

namespace {

using namespace std::string_view_literals;

// Object ids, as stored (the first three fields of the GUID little-endian).
constexpr std::string_view kHeaderObject =
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;
constexpr std::string_view kContentDescription =
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;
constexpr std::string_view kExtendedContentDescription =
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50"sv;
constexpr size_t kGuidSize = 16;
constexpr size_t kObjectHeaderSize = 24;     // GUID and 64-bit size
constexpr size_t kHeaderObjectSize = 30;     // plus the object count and two reserved bytes
constexpr int kMaxObjects = 1024;

constexpr std::array<CommonName, 5> kCommonNames = {{
    {"Author", "Artist"},
    {"WM/AlbumTitle", "Album"},
    {"WM/Year", "Year"},
    {"WM/TrackNumber", "TrackNumber"},
    {"WM/Genre", "Genre"},
}};

// The five fixed texts; false when their lengths run past the object.
bool AddContentDescription(std::string_view body, TagList& list) {
  constexpr std::array<std::string_view, 5> kNames = {"Title", "Author", "Copyright",
                                                      "Description", "Rating"};
  ByteCursor cursor(body);
  std::array<uint16_t, 5> lengths{};
  for (uint16_t& length : lengths) {
    if (!cursor.Le16(&length)) return false;
  }
  std::array<std::string_view, 5> texts;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!cursor.Take(lengths[i], &texts[i])) return false;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string value = Utf16ToUtf8(texts[i], true);
    if (!value.empty()) list.Add(kNames[i], value, kCommonNames);
  }
  return true;
}

// A value of the extended description as text; nothing for byte arrays and sizes that do not
// match their type.
std::optional<std::string> ExtendedValue(uint16_t type, std::string_view value) {
  switch (type) {
    case 0:
      return Utf16ToUtf8(value, true);
    case 2:  // BOOL, 32 bits
    case 3:  // DWORD
      if (value.size() != 4) return std::nullopt;
      return std::to_string(LoadLe32(value.data()));
    case 4:  // QWORD
      if (value.size() != 8) return std::nullopt;
      return std::to_string(LoadLe64(value.data()));
    case 5:  // WORD
      if (value.size() != 2) return std::nullopt;
      return std::to_string(LoadLe16(value.data()));
    default:
      return std::nullopt;
  }
}

bool AddExtendedContentDescription(std::string_view body, TagList& list) {
  ByteCursor cursor(body);
  uint16_t count = 0;
  if (!cursor.Le16(&count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0;
    uint16_t type = 0;
    uint16_t valueLength = 0;
    std::string_view name;
    std::string_view value;
    if (!cursor.Le16(&nameLength) || !cursor.Take(nameLength, &name) || !cursor.Le16(&type) ||
        !cursor.Le16(&valueLength) || !cursor.Take(valueLength, &value)) {
      return false;
    }
    const std::optional<std::string> text = ExtendedValue(type, value);
    if (text && !text->empty()) list.Add(Utf16ToUtf8(name, true), *text, kCommonNames);
  }
  return true;
}

}  // namespace

void ReadAsfTags(const TagFile& file, TagBlocks& blocks) {
  const std::optional<std::string> header = file.Read(0, kHeaderObjectSize);
  if (!header || header->compare(0, kGuidSize, kHeaderObject) != 0) return;
  // The descriptions are taken only from a header object that the file holds whole.
  const uint64_t end = LoadLe64(header->data() + kGuidSize);
  const uint32_t objects = LoadLe32(header->data() + kObjectHeaderSize);
  if (end > file.Size() || end < kHeaderObjectSize || objects > kMaxObjects) return;
  TagList list;
  uint64_t at = kHeaderObjectSize;
  for (uint32_t i = 0; i < objects; ++i) {
    if (end - at < kObjectHeaderSize) return;
    const std::optional<std::string> object = file.Read(at, kObjectHeaderSize);
    if (!object) return;
    const uint64_t size = LoadLe64(object->data() + kGuidSize);
    if (size < kObjectHeaderSize || size > end - at) return;
    const std::string_view guid = std::string_view(*object).substr(0, kGuidSize);
    if (guid == kContentDescription || guid == kExtendedContentDescription) {
      const std::optional<std::string> body =
          file.Read(at + kObjectHeaderSize, size - kObjectHeaderSize);
      if (!body) return;
      const bool whole = guid == kContentDescription ? AddContentDescription(*body, list)
                                                     : AddExtendedContentDescription(*body, list);
      if (!whole) return;
    }
    at += size;
  }
  if (!list.Empty()) blocks[TagKind::Wma] = list.Finish();
}

}  // namespace tb::audio::tags
