// iTunes-style metadata of MP4 / M4A / M4B files (moov/udta/meta/ilst) as a "Name=value" list in
// file order. The well-known atoms take the names the player looks up ("Title", "Artist",
// "Album", "Date", "Genre", "Track", "Comment", ...); other text atoms keep their four-letter code
// (the copyright sign as UTF-8) and free-form "----" atoms their own name. An item with several
// values (one "data" atom each) gives one entry per value. The standard genre ("gnre", a number
// of the ID3v1 list counted from 1) is given by its name. Only the atom headers on the way and the
// ilst atom itself are read, never the media data.
#include "platform/audio/tags_formats.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tb::audio::tags {

namespace {

constexpr int kMaxChildren = 4096;

struct AtomName {
  std::string_view code;
  std::string_view name;
};

constexpr std::array<AtomName, 18> kAtomNames = {{
    {"\xA9nam", "Title"},    {"\xA9" "ART", "Artist"},  {"aART", "AlbumArtist"},
    {"\xA9" "alb", "Album"}, {"\xA9" "day", "Date"},    {"\xA9" "gen", "Genre"},
    {"trkn", "Track"},       {"disk", "Disc"},          {"\xA9" "cmt", "Comment"},
    {"desc", "Description"}, {"\xA9wrt", "Composer"},   {"\xA9grp", "Grouping"},
    {"\xA9lyr", "Lyrics"},   {"\xA9too", "Encoder"},    {"cprt", "Copyright"},
    {"tmpo", "BPM"},         {"ldes", "LongDescription"}, {"gnre", "Genre"},
}};

// Value types of a "data" atom.
constexpr uint32_t kImplicit = 0;
constexpr uint32_t kUtf8 = 1;
constexpr uint32_t kUtf16 = 2;
constexpr uint32_t kSignedInt = 21;
constexpr uint32_t kUnsignedInt = 22;

struct Atom {
  std::string_view type;
  std::string_view body;
};

// The atoms that fill `data` exactly; nothing when one is malformed or runs past the end.
std::optional<std::vector<Atom>> SplitAtoms(std::string_view data) {
  std::vector<Atom> atoms;
  ByteCursor cursor(data);
  while (!cursor.AtEnd()) {
    uint32_t size32 = 0;
    std::string_view type;
    if (!cursor.Be32(&size32) || !cursor.Take(4, &type)) return std::nullopt;
    uint64_t size = size32;
    uint64_t header = 8;
    if (size32 == 1) {
      if (!cursor.Be64(&size)) return std::nullopt;
      header = 16;
    } else if (size32 == 0) {
      size = header + cursor.Remaining();
    }
    std::string_view body;
    if (size < header || !cursor.Take(size - header, &body)) return std::nullopt;
    atoms.push_back({type, body});
  }
  return atoms;
}

const Atom* FindAtom(const std::vector<Atom>& atoms, std::string_view type) {
  for (const Atom& atom : atoms) {
    if (atom.type == type) return &atom;
  }
  return nullptr;
}

std::string CodeAsName(std::string_view code) {
  std::string name;
  for (const char c : code) {
    if (static_cast<unsigned char>(c) == 0xA9) {
      name += "\xC2\xA9";
    } else {
      name += c;
    }
  }
  return name;
}

std::string NameOf(std::string_view code) {
  for (const AtomName& known : kAtomNames) {
    if (known.code == code) return std::string(known.name);
  }
  return CodeAsName(code);
}

std::optional<int64_t> BigEndianInt(std::string_view bytes, bool isSigned) {
  if (bytes.empty() || bytes.size() > 8) return std::nullopt;
  uint64_t value = 0;
  for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
  if (isSigned && bytes.size() < 8 && (static_cast<unsigned char>(bytes[0]) & 0x80)) {
    value |= ~uint64_t{0} << (8 * bytes.size());
  }
  return static_cast<int64_t>(value);
}

// "number/total" of a track or disc pair (2 reserved bytes, number, total), or the number alone.
std::optional<std::string> NumberPair(std::string_view payload) {
  if (payload.size() < 6) return std::nullopt;
  const uint16_t number = LoadBe16(payload.data() + 2);
  const uint16_t total = LoadBe16(payload.data() + 4);
  std::string text = std::to_string(number);
  if (total != 0) text += "/" + std::to_string(total);
  return text;
}

// The name of a "gnre" number (1 is the first ID3v1 genre), or the number for one past the list.
std::optional<std::string> StandardGenre(std::string_view payload) {
  if (payload.size() < 2) return std::nullopt;
  const int number = LoadBe16(payload.data());
  const std::string_view name = Id3v1GenreName(number - 1);
  if (!name.empty()) return std::string(name);
  return number > 0 ? std::optional<std::string>(std::to_string(number)) : std::nullopt;
}

// The value of an item's "data" atom as text; nothing for pictures and other binary data.
std::optional<std::string> DataText(std::string_view code, std::string_view data) {
  if (data.size() < 8) return std::nullopt;
  const uint32_t type = LoadBe32(data.data()) & 0xFFFFFF;  // after the version byte
  const std::string_view payload = data.substr(8);         // after the locale
  switch (type) {
    case kUtf8:
      return std::string(payload);
    case kUtf16:
      return Utf16ToUtf8(payload, false);
    case kSignedInt:
    case kUnsignedInt: {
      const std::optional<int64_t> value = BigEndianInt(payload, type == kSignedInt);
      if (!value) return std::nullopt;
      return type == kSignedInt ? std::to_string(*value)
                                : std::to_string(static_cast<uint64_t>(*value));
    }
    case kImplicit:
      if (code == "trkn" || code == "disk") return NumberPair(payload);
      if (code == "gnre") return StandardGenre(payload);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The entries of one ilst item, one per text value. False when the item is malformed.
bool AddItem(const Atom& item, TagList& list) {
  const std::optional<std::vector<Atom>> parts = SplitAtoms(item.body);
  if (!parts) return false;
  std::string name;
  if (item.type == "----") {
    const Atom* nameAtom = FindAtom(*parts, "name");
    if (!nameAtom || nameAtom->body.size() <= 4) return true;
    name = std::string(nameAtom->body.substr(4));  // after version and flags
  } else {
    name = NameOf(item.type);
  }
  for (const Atom& part : *parts) {
    if (part.type != "data") continue;
    if (const std::optional<std::string> value = DataText(item.type, part.body)) {
      list.Add(name, *value);
    }
  }
  return true;
}

struct FileAtom {
  uint64_t bodyAt = 0;
  uint64_t bodySize = 0;
};

// The first child of the given type among the atoms of the file range [begin, end); nothing
// when an atom header on the way is malformed or runs past the range.
std::optional<FileAtom> FindFileAtom(const TagFile& file, uint64_t begin, uint64_t end,
                                     std::string_view type) {
  uint64_t at = begin;
  for (int i = 0; i < kMaxChildren && end - at >= 8; ++i) {
    const std::optional<std::string> header = file.Read(at, std::min<uint64_t>(16, end - at));
    if (!header) return std::nullopt;
    uint64_t size = LoadBe32(header->data());
    uint64_t headerSize = 8;
    if (size == 1) {
      if (header->size() < 16) return std::nullopt;
      size = LoadBe64(header->data() + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < headerSize || size > end - at) return std::nullopt;
    if (header->compare(4, 4, type) == 0) return FileAtom{at + headerSize, size - headerSize};
    at += size;
  }
  return std::nullopt;
}

std::optional<FileAtom> FindInside(const TagFile& file, const FileAtom& parent,
                                   std::string_view type) {
  return FindFileAtom(file, parent.bodyAt, parent.bodyAt + parent.bodySize, type);
}

// A "meta" atom is a full atom (version and flags before its children) in MP4 files, a plain
// one in some QuickTime files: it is plain when a "hdlr" child starts right away.
FileAtom MetaChildren(const TagFile& file, const FileAtom& meta) {
  const std::optional<std::string> head = file.Read(meta.bodyAt, 8);
  if ((head && head->compare(4, 4, "hdlr") == 0) || meta.bodySize < 4) return meta;
  return FileAtom{meta.bodyAt + 4, meta.bodySize - 4};
}

}  // namespace

void ReadMp4Tags(const TagFile& file, TagBlocks& blocks) {
  const std::optional<FileAtom> moov = FindFileAtom(file, 0, file.Size(), "moov");
  if (!moov) return;
  const std::optional<FileAtom> udta = FindInside(file, *moov, "udta");
  if (!udta) return;
  const std::optional<FileAtom> meta = FindInside(file, *udta, "meta");
  if (!meta) return;
  const std::optional<FileAtom> ilst = FindInside(file, MetaChildren(file, *meta), "ilst");
  if (!ilst) return;
  const std::optional<std::string> body = file.Read(ilst->bodyAt, ilst->bodySize);
  if (!body) return;
  const std::optional<std::vector<Atom>> items = SplitAtoms(*body);
  if (!items) return;
  TagList list;
  for (const Atom& item : *items) {
    if (!AddItem(item, list)) return;
  }
  if (!list.Empty()) blocks[TagKind::Mp4] = list.Finish();
}

}  // namespace tb::audio::tags
