// Tags of Matroska files (MKA, MKV, WebM): the SimpleTags of every Tag that applies to the whole
// file (no track, edition, chapter or attachment named in its Targets), in file order, as
// "NAME=value" with the names as written (upper case by the Matroska convention, which is the
// Vorbis comment one), then the segment's own title as TITLE when no tag gave one.
//
// A music file tagged by album and track levels carries the album's TITLE and ARTIST at level 50
// beside the track's own at level 30: the album's then come as ALBUM and ALBUMARTIST, so that the
// title looked up is the track's. PART_NUMBER and DATE_RELEASED are followed by the common
// TRACKNUMBER and DATE.
//
// The file is read element by element: the segment's top-level elements are walked by their
// headers (clusters are stepped over, never read), and a Tags element that the walk can't reach
// (behind a cluster of unknown size, as a live recorder leaves it) is found through the SeekHead.
#include "platform/audio/tags_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tb::audio::tags {

namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTitle = 0x7BA9;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTag = 0x7373;
constexpr uint32_t kTargets = 0x63C0;
constexpr uint32_t kTargetTypeValue = 0x68CA;
constexpr std::array<uint32_t, 4> kTargetUids = {0x63C5, 0x63C9, 0x63C4, 0x63C6};
constexpr uint32_t kSimpleTag = 0x67C8;
constexpr uint32_t kTagName = 0x45A3;
constexpr uint32_t kTagString = 0x4487;

constexpr uint64_t kUnknownSize = ~uint64_t{0};
constexpr int kMaxTopLevelElements = 1 << 17;
constexpr int kMaxChildren = 1 << 16;
constexpr int kAlbumLevel = 50;

constexpr std::array<CommonName, 2> kCommonNames = {{
    {"PART_NUMBER", "TRACKNUMBER"},
    {"DATE_RELEASED", "DATE"},
}};

struct Element {
  uint32_t id = 0;
  uint64_t headerSize = 0;
  uint64_t bodySize = 0;  // kUnknownSize when the writer left it open
};

// An EBML variable-length number: its length is told by the leading zero bits of the first byte.
// The marker bit stays in an id and is taken out of a size, whose all-ones value means "unknown".
bool ReadVint(std::string_view data, size_t& pos, size_t maxLength, bool keepMarker,
              uint64_t* value) {
  if (pos >= data.size()) return false;
  const auto first = static_cast<unsigned char>(data[pos]);
  size_t length = 1;
  while (length <= maxLength && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > maxLength || data.size() - pos < length) return false;
  uint64_t v = keepMarker ? first : first & (0xFF >> length);
  bool allOnes = v == (0xFFu >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(data[pos + i]);
    v = v << 8 | byte;
    allOnes = allOnes && byte == 0xFF;
  }
  pos += length;
  *value = !keepMarker && allOnes ? kUnknownSize : v;
  return true;
}

std::optional<Element> ParseHeader(std::string_view data, size_t pos) {
  const size_t start = pos;
  uint64_t id = 0;
  Element e;
  if (!ReadVint(data, pos, 4, true, &id) || !ReadVint(data, pos, 8, false, &e.bodySize)) {
    return std::nullopt;
  }
  e.id = static_cast<uint32_t>(id);
  e.headerSize = pos - start;
  return e;
}

// The children of an element body held in memory, each with its body; nothing when one runs past
// the end or has no size.
struct Child {
  uint32_t id;
  std::string_view body;
};

std::optional<std::vector<Child>> Children(std::string_view body) {
  std::vector<Child> children;
  size_t pos = 0;
  while (pos < body.size()) {
    if (children.size() >= kMaxChildren) return std::nullopt;
    const std::optional<Element> e = ParseHeader(body, pos);
    if (!e || e->bodySize == kUnknownSize || e->bodySize > body.size() - pos - e->headerSize) {
      return std::nullopt;
    }
    children.push_back({e->id, body.substr(pos + e->headerSize, e->bodySize)});
    pos += e->headerSize + e->bodySize;
  }
  return children;
}

uint64_t UnsignedValue(std::string_view body) {
  uint64_t v = 0;
  for (size_t i = 0; i < body.size() && i < 8; ++i) v = v << 8 | static_cast<unsigned char>(body[i]);
  return v;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Entry {
  int level;
  std::string name;
  std::string value;
};

// A Tag's targets: its level, and whether it names one track, edition, chapter or attachment.
struct Targets {
  int level = kAlbumLevel;
  bool narrowed = false;
};

Targets ReadTargets(std::string_view body) {
  Targets targets;
  const std::optional<std::vector<Child>> children = Children(body);
  if (!children) return targets;
  for (const Child& c : *children) {
    if (c.id == kTargetTypeValue) {
      targets.level = static_cast<int>(std::min<uint64_t>(UnsignedValue(c.body), 1000));
    } else if (std::find(kTargetUids.begin(), kTargetUids.end(), c.id) != kTargetUids.end() &&
               UnsignedValue(c.body) != 0) {
      targets.narrowed = true;
    }
  }
  return targets;
}

void AddSimpleTag(std::string_view body, int level, std::vector<Entry>& entries) {
  const std::optional<std::vector<Child>> children = Children(body);
  if (!children) return;
  std::optional<std::string_view> name, value;
  for (const Child& c : *children) {
    if (c.id == kTagName) name = UpToNul(c.body);
    if (c.id == kTagString) value = UpToNul(c.body);
  }
  if (name && value && !name->empty() && !value->empty()) {
    entries.push_back({level, UpperAscii(*name), std::string(*value)});
  }
}

void AddTags(std::string_view body, std::vector<Entry>& entries) {
  const std::optional<std::vector<Child>> tags = Children(body);
  if (!tags) return;
  for (const Child& tag : *tags) {
    if (tag.id != kTag) continue;
    const std::optional<std::vector<Child>> parts = Children(tag.body);
    if (!parts) continue;
    Targets targets;
    for (const Child& part : *parts) {
      if (part.id == kTargets) targets = ReadTargets(part.body);
    }
    if (targets.narrowed) continue;
    for (const Child& part : *parts) {
      if (part.id == kSimpleTag) AddSimpleTag(part.body, targets.level, entries);
    }
  }
}

std::string SegmentTitle(std::string_view infoBody) {
  const std::optional<std::vector<Child>> children = Children(infoBody);
  if (!children) return {};
  for (const Child& c : *children) {
    if (c.id == kTitle) return std::string(UpToNul(c.body));
  }
  return {};
}

// The segment positions of the Tags elements a SeekHead points to.
void AddTagsPositions(std::string_view seekHeadBody, std::vector<uint64_t>& positions) {
  const std::optional<std::vector<Child>> seeks = Children(seekHeadBody);
  if (!seeks) return;
  for (const Child& seek : *seeks) {
    if (seek.id != kSeek) continue;
    const std::optional<std::vector<Child>> fields = Children(seek.body);
    if (!fields) continue;
    std::optional<uint64_t> id, position;
    for (const Child& f : *fields) {
      if (f.id == kSeekId) id = UnsignedValue(f.body);
      if (f.id == kSeekPosition) position = UnsignedValue(f.body);
    }
    if (id == kTags && position) positions.push_back(*position);
  }
}

std::optional<Element> ReadFileHeader(const TagFile& file, uint64_t at, uint64_t end) {
  if (at >= end) return std::nullopt;
  const std::optional<std::string> bytes = file.Read(at, std::min<uint64_t>(12, end - at));
  if (!bytes) return std::nullopt;
  return ParseHeader(*bytes, 0);
}

std::optional<std::string> ReadBody(const TagFile& file, uint64_t at, const Element& e,
                                    uint64_t end) {
  if (e.bodySize == kUnknownSize || e.bodySize > end - at - e.headerSize) return std::nullopt;
  return file.Read(at + e.headerSize, e.bodySize);
}

struct SegmentContents {
  std::vector<Entry> entries;
  std::string title;
};

void ReadSegment(const TagFile& file, uint64_t begin, uint64_t end, SegmentContents& out) {
  std::vector<uint64_t> seekTags;
  std::vector<uint64_t> tagsRead;
  uint64_t at = begin;
  for (int i = 0; i < kMaxTopLevelElements && at < end; ++i) {
    const std::optional<Element> e = ReadFileHeader(file, at, end);
    if (!e || e->bodySize == kUnknownSize || e->bodySize > end - at - e->headerSize) break;
    if (e->id == kInfo || e->id == kTags || e->id == kSeekHead) {
      if (const std::optional<std::string> body = ReadBody(file, at, *e, end)) {
        if (e->id == kInfo && out.title.empty()) out.title = SegmentTitle(*body);
        if (e->id == kSeekHead) AddTagsPositions(*body, seekTags);
        if (e->id == kTags) {
          AddTags(*body, out.entries);
          tagsRead.push_back(at - begin);
        }
      }
    }
    at += e->headerSize + e->bodySize;
  }
  for (const uint64_t position : seekTags) {
    if (std::find(tagsRead.begin(), tagsRead.end(), position) != tagsRead.end() ||
        position >= end - begin) {
      continue;
    }
    const std::optional<Element> e = ReadFileHeader(file, begin + position, end);
    if (!e || e->id != kTags) continue;
    if (const std::optional<std::string> body = ReadBody(file, begin + position, *e, end)) {
      AddTags(*body, out.entries);
      tagsRead.push_back(position);
    }
  }
}

std::string NameForLevel(const Entry& e, bool trackLevelPresent) {
  if (e.level < kAlbumLevel || !trackLevelPresent) return e.name;
  if (e.name == "TITLE") return "ALBUM";
  if (e.name == "ARTIST") return "ALBUMARTIST";
  return e.name;
}

}  // namespace

void ReadMatroskaTags(const TagFile& file, TagBlocks& blocks) {
  const std::optional<Element> ebml = ReadFileHeader(file, 0, file.Size());
  if (!ebml || ebml->id != kEbmlHeader || ebml->bodySize == kUnknownSize) return;
  const uint64_t segmentAt = ebml->headerSize + ebml->bodySize;
  const std::optional<Element> segment = ReadFileHeader(file, segmentAt, file.Size());
  if (!segment || segment->id != kSegment) return;
  const uint64_t begin = segmentAt + segment->headerSize;
  const uint64_t end = segment->bodySize == kUnknownSize || segment->bodySize > file.Size() - begin
                           ? file.Size()
                           : begin + segment->bodySize;
  SegmentContents contents;
  ReadSegment(file, begin, end, contents);

  const bool trackLevelPresent = std::any_of(contents.entries.begin(), contents.entries.end(),
                                             [](const Entry& e) { return e.level < kAlbumLevel; });
  TagList list;
  bool titled = false;
  for (const Entry& e : contents.entries) {
    const std::string name = NameForLevel(e, trackLevelPresent);
    titled = titled || name == "TITLE";
    list.Add(name, e.value, kCommonNames);
  }
  if (!titled && !contents.title.empty()) list.Add("TITLE", contents.title);
  if (!list.Empty()) blocks[TagKind::Ogg] = list.Finish();
}

}  // namespace tb::audio::tags
