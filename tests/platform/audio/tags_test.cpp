// Tag reading from local files: files made by ffmpeg and hand-built byte fixtures give each tag
// kind in the block form the player parses; truncated, oversized and randomly damaged files never
// crash the readers and never yield a block that the whole file would not give.
#include "platform/audio/tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tag_bytes.h"
#include "test_support.h"

namespace tb::audio {
namespace {

using Entries = std::vector<std::string>;
using namespace tb::test;  // the byte builders

// ---- byte builders for hand-made fixtures ----

std::string Id3v2Tag(int major, unsigned char flags, const std::string& body) {
  // Builds a ten-byte header of "ID3", the major version, a zero revision byte and the flags, then
  // the body length as a synchsafe size. That size counts only the body and never a footer, so a
  // 12-byte body gives a 22-byte tag, which is what ExpectWellFormed checks.
  return std::string("ID3") + static_cast<char>(major) + '\0' + static_cast<char>(flags) +
         Syncsafe(static_cast<uint32_t>(body.size())) + body;
}
// A frame of ID3v2.3 (big-endian size) or 2.4 (synchsafe size).
std::string Id3Frame(int major, const std::string& id, const std::string& body) {
  // A frame is its 4-byte id, this 4-byte size, two zero flag bytes and the body, so a 2-byte body
  // makes a 12-byte frame. Any major other than 4 takes the big-endian size.
  const uint32_t size = static_cast<uint32_t>(body.size());
  return id + (major == 4 ? Syncsafe(size) : Be32(size)) + std::string(2, '\0') + body;
}

// Gives the fixed 128-byte ID3v1 layout: "TAG", the title padded with spaces to offset 33, then
// the artist from offset 33, then NULs.
std::string Id3v1Block(const std::string& title, const std::string& artist) {
  std::string block = "TAG" + title;
  // resize also truncates, so a title longer than 30 bytes is cut rather than pushing the artist
  // out of its field.
  block.resize(33, ' ');
  block += artist;
  block.resize(128, '\0');
  // Sets the last byte to a non-zero value, so the block differs from plain padding.
  block[127] = 17;
  return block;
}


struct ApeItem {
  std::string key;
  std::string value;
  // The APE test below expects flag 2 to drop the item in version 2000 tags but to keep it as text
  // in version 1000 tags.
  uint32_t flags = 0;  // 2: binary
};
// Set on both the header and the footer whenever the tag carries a header.
constexpr uint32_t kApeHasHeader = 1u << 31;
// Set only on the copy at the front, so a reader can tell the header from the footer.
constexpr uint32_t kApeIsHeader = 1u << 29;

// A 32-byte header or footer: the 8-byte preamble, four little-endian fields and 8 reserved zero
// bytes.
std::string ApeFrame(uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
  return "APETAGEX" + Le32(version) + Le32(size) + Le32(count) + Le32(flags) +
         std::string(8, '\0');
}

// Each item is its value length, its flags, the key, a NUL and the value. {"Title","x"} gives
// 4+4+5+1+1 = 15 bytes.
std::string ApeTag(uint32_t version, const std::vector<ApeItem>& items, bool withHeader) {
  std::string body;
  for (const ApeItem& item : items) {
    body += Le32(static_cast<uint32_t>(item.value.size())) + Le32(item.flags) + item.key +
            std::string(1, '\0') + item.value;
  }
  // The stated size counts the items and the footer but not the header, so one 15-byte item gives
  // 47. A tag with a header is 32 bytes longer than this size.
  const uint32_t size = static_cast<uint32_t>(body.size() + 32);
  const uint32_t count = static_cast<uint32_t>(items.size());
  const uint32_t headerFlag = withHeader ? kApeHasHeader : 0;
  // The header, when present, repeats the footer's size and count and adds kApeIsHeader.
  return (withHeader ? ApeFrame(version, size, count, headerFlag | kApeIsHeader) : "") + body +
         ApeFrame(version, size, count, headerFlag);
}

// The size field holds the unpadded body length, and an odd body gets one pad byte. A 3-byte ITRK
// body makes a 12-byte chunk.
std::string RiffChunk(const std::string& id, const std::string& body) {
  return id + Le32(static_cast<uint32_t>(body.size())) + body + std::string(body.size() % 2, '\0');
}
std::string WavFile(const std::string& chunks) {
  // A 16-byte PCM format chunk: format 1, one channel, 8000 Hz, 16000 bytes a second, block align
  // 2 and 16 bits, so every WAV fixture has a valid fmt chunk before its own chunks.
  const std::string fmt = RiffChunk("fmt ", Le16(1) + Le16(1) + Le32(8000) + Le32(16000) +
                                                Le16(2) + Le16(16));
  const std::string body = "WAVE" + fmt + chunks;
  // The RIFF size counts "WAVE", fmt and the given chunks, which are all already padded.
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// Takes exactly 16 bytes because the literals hold NULs, where construction from a plain C string
// would stop.
std::string Guid(const char* bytes16) { return std::string(bytes16, 16); }
// The identifiers below are used by AsfFile for the outer object and the trailing data object, and
// by AsfContent and AsfExtended for the two description objects.
const std::string kAsfHeader =
    Guid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");
const std::string kAsfContent =
    Guid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");
const std::string kAsfExtended =
    Guid("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50");
const std::string kAsfData =
    Guid("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");

// The 64-bit size counts the 16-byte identifier and the 8-byte size field as well as the body.
std::string AsfObject(const std::string& guid, const std::string& body) {
  return guid + Le64(24 + body.size()) + body;
}
// Widens each byte into a two-byte little-endian unit with a zero high byte, so it fits ASCII
// input only. "2001" with its terminator becomes 10 bytes.
std::string Utf16Le(const std::string& ascii, bool terminated = true) {
  std::string out;
  for (const char c : ascii) out += std::string(1, c) + '\0';
  if (terminated) out += std::string(2, '\0');
  return out;
}
// The outer object's size is 30 header bytes (identifier, size, child count and two reserved
// bytes) plus the children. The data object comes after the outer object and is not counted in its
// size.
std::string AsfFile(const std::vector<std::string>& objects) {
  std::string body;
  for (const std::string& o : objects) body += o;
  // The child count is the number of objects passed in, and the data object is not among them.
  return kAsfHeader + Le64(30 + body.size()) + Le32(static_cast<uint32_t>(objects.size())) +
         "\x01\x02" + body + AsfObject(kAsfData, std::string(50, '\0'));
}
std::string AsfContent(const std::vector<std::string>& five) {
  std::string lengths;
  std::string texts;
  for (const std::string& t : five) {
    // An empty string is stored with length 0 and no terminator. "T" is stored as 4 bytes, its
    // terminator included.
    const std::string u = t.empty() ? "" : Utf16Le(t);
    lengths += Le16(static_cast<uint16_t>(u.size()));
    texts += u;
  }
  return AsfObject(kAsfContent, lengths + texts);
}
struct AsfValue {
  std::string name;
  // Going by the expectations below, 0 is read as text, 2 to 5 as numbers of various widths, and 1
  // (binary) is left out.
  uint16_t type;
  std::string value;  // raw bytes
};
std::string AsfExtended(const std::vector<AsfValue>& values) {
  // The descriptor count comes first. Each descriptor then gives its name length, the name with
  // its terminator, the type, the value length and the raw value. "WM/Year" gives a 16-byte name.
  std::string body = Le16(static_cast<uint16_t>(values.size()));
  for (const AsfValue& v : values) {
    const std::string name = Utf16Le(v.name);
    body += Le16(static_cast<uint16_t>(name.size())) + name + Le16(v.type) +
            Le16(static_cast<uint16_t>(v.value.size())) + v.value;
  }
  return AsfObject(kAsfExtended, body);
}

// An EBML element: its id as written (marker bits included) and its size in the shortest form,
// or as "unknown" (all ones) when `open`.
std::string Ebml(const std::string& id, const std::string& body, bool open = false) {
  // The size is written with its length marker: a single byte with the 0x80 bit, or eight bytes
  // led by 0x01.
  std::string size;
  if (open) {
    // The eight-byte form with every size bit set means the length is unknown, so a reader cannot
    // step over the element.
    size = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  } else if (body.size() < 0x7F) {
    // The limit is below 0x7F because a one-byte 0x7F would be the all-ones unknown size. A body
    // of 8 bytes gives 0x88.
    size = std::string(1, static_cast<char>(0x80 | body.size()));
  } else {
    // Longer bodies use the eight-byte form: 0x01, three zero bytes, then a 32-bit big-endian
    // length. This form always takes 8 bytes, so element sizes do not depend on their values.
    size = "\x01" + Be32(0).substr(1) + Be32(static_cast<uint32_t>(body.size()));
  }
  return id + size + body;
}
// Used both to build the Tags element and as the id a SeekHead entry points to.
const std::string kMkvTags = "\x12\x54\xC3\x67";
// A SimpleTag whose children are a name and a string value, so each call gives one name=value
// pair.
std::string MkvSimpleTag(const std::string& name, const std::string& value) {
  return Ebml("\x67\xC8", Ebml("\x45\xA3", name) + Ebml("\x44\x87", value));
}
// A Tag at `level` (0: no TargetTypeValue), for one track when `trackUid` is not 0.
std::string MkvTag(int level, int trackUid, const std::string& simpleTags) {
  // The Targets element is always written, and with level 0 and trackUid 0 it stays empty.
  std::string targets;
  // The level is one byte, so only values that fit a byte come through as written.
  if (level) targets += Ebml("\x68\xCA", std::string(1, static_cast<char>(level)));
  if (trackUid) targets += Ebml("\x63\xC5", std::string(1, static_cast<char>(trackUid)));
  return Ebml("\x73\x73", Ebml("\x63\xC0", targets) + simpleTags);
}
// An EBML header and a segment around `body`.
std::string MkvFile(const std::string& body, bool openSegment = false) {
  // The EBML header carries only the doc type. With openSegment the Segment gets the unknown size,
  // as a live writer leaves it.
  return Ebml("\x1A\x45\xDF\xA3", Ebml("\x42\x82", "matroska")) +
         Ebml("\x18\x53\x80\x67", body, openSegment);
}
// One Seek entry holding the target id and a 4-byte big-endian position. The caller computes the
// position from the start of the segment's body.
std::string MkvSeekHead(const std::string& id, uint32_t position) {
  return Ebml("\x11\x4D\x9B\x74",
              Ebml("\x4D\xBB", Ebml("\x53\xAB", id) + Ebml("\x53\xAC", Be32(position))));
}

// ---- reading blocks back ----

// The entries of a list block; fails the test when the block is not NUL-ended entries closed by
// an empty one.
Entries ListEntries(const std::string& block) {
  // Walks NUL-ended entries until an empty one. "A=1\0\0" gives one entry, with `at` left on the
  // closing NUL at index 4.
  Entries entries;
  size_t at = 0;
  while (true) {
    const size_t nul = block.find('\0', at);
    // A block with no closing empty entry, including an empty block, fails here and returns
    // whatever entries were read so far.
    if (nul == std::string::npos) {
      ADD_FAILURE() << "list not NUL-terminated";
      return entries;
    }
    // Two NULs in a row end the list, so an entry can never be empty.
    if (nul == at) break;
    entries.push_back(block.substr(at, nul - at));
    at = nul + 1;
  }
  // After the break `at` is the closing NUL, so the block must end right after it. In the example
  // 4 + 1 equals the size of 5.
  EXPECT_EQ(at + 1, block.size()) << "bytes after the closing empty entry";
  return entries;
}

// Every kind except these four is checked as a list, so a kind added later gets the list check
// unless it is listed here.
bool IsListKind(TagKind kind) {
  return kind != TagKind::Id3v1 && kind != TagKind::Id3v2 && kind != TagKind::Meta &&
         kind != TagKind::MusicName;
}

// Every block is in the shape the player parses: lists closed by an empty entry with at least one
// entry, a 128-byte ID3v1 block, an ID3v2 tag as long as its header says.
void ExpectWellFormed(const TagBlocks& blocks, const std::string& what) {
  // Meta blocks match no branch and are not checked.
  for (const auto& [kind, block] : blocks) {
    SCOPED_TRACE(what + " kind " + std::to_string(static_cast<int>(kind)));
    if (IsListKind(kind)) {
      EXPECT_FALSE(ListEntries(block).empty());
    } else if (kind == TagKind::MusicName) {
      // A title needs at least one byte and its NUL. The first NUL must be the last byte, so the
      // title holds no NUL of its own.
      ASSERT_GE(block.size(), 2u);
      EXPECT_EQ(block.find('\0'), block.size() - 1);
    } else if (kind == TagKind::Id3v1) {
      EXPECT_EQ(block.size(), 128u);
      EXPECT_EQ(block.substr(0, 3), "TAG");
    } else if (kind == TagKind::Id3v2) {
      ASSERT_GE(block.size(), 10u);
      EXPECT_EQ(block.substr(0, 3), "ID3");
      uint32_t size = 0;
      // Reads the synchsafe size, 7 bits from each of bytes 6 to 9. The bytes 0,0,0,12 give 12,
      // and so a 22-byte tag.
      for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(block[i]) & 0x7F);
      // Only a version 4 tag with flag 0x10 has the 10-byte footer, which the size field does not
      // count.
      const bool footer = block[3] == 4 && (block[5] & 0x10);
      EXPECT_EQ(block.size(), 10u + size + (footer ? 10u : 0u));
    }
  }
}

// Each test gets a fresh temporary directory, which is removed afterwards, so names can be reused
// across tests.
class TagFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("tags"); }
  void TearDown() override { test::RemoveTree(dir_); }

  // Writing the same name again replaces the file, which the case loops rely on when they reuse
  // one name.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    test::WriteWholeFile(path, bytes);
    return path;
  }

  // A short tone encoded by ffmpeg into `name` with the given extra arguments.
  std::string Encode(const std::string& name, const std::vector<std::string>& args) {
    // Input 0 is always a 0.3-second 440 Hz sine from lavfi. The given arguments follow it, so
    // they can add inputs, codecs and metadata, and the output path comes last.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                     "-i", "sine=f=440:d=0.3"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = dir_ + "/" + name;
    argv.push_back(path);
    std::string output;
    // A failing ffmpeg run fails the test but still returns the path, so the tests that follow see
    // a missing or partial file.
    EXPECT_EQ(test::RunTool(argv, &output), 0) << output;
    return path;
  }

  // The files the damage tests start from: real encoder output and hand-built tags.
  std::vector<std::string> DamageFixtures();

  std::string dir_;
};

// Seven -metadata pairs, 14 strings in all. The Vorbis test compares argument counts against this
// size. The title holds a non-ASCII UTF-8 character to check that text passes through unchanged.
const std::vector<std::string> kCommonMetadata = {
    "-metadata", "title=Song \xC3\xA9", "-metadata", "artist=Band", "-metadata", "album=Disc",
    "-metadata", "date=2021",          "-metadata", "track=3/12",  "-metadata", "genre=Rock",
    "-metadata", "comment=Nice"};

// Takes the base list by value, so kCommonMetadata is left unchanged.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Drops the entries that name the encoding software, under each name the formats use, because
// their text depends on the installed ffmpeg.
Entries WithoutEncoder(Entries entries) {
  std::erase_if(entries, [](const std::string& e) {
    return e.starts_with("encoder=") || e.starts_with("Encoder=") || e.starts_with("ENCODER=") ||
           e.starts_with("WM/EncodingSettings=") || e.starts_with("ISFT=");
  });
  return entries;
}

// Ten files made by ffmpeg and nine built by hand. Each call encodes anew, so both damage tests
// pay for the encoding.
std::vector<std::string> TagFiles::DamageFixtures() {
  return {
      Encode("d3.mp3", With(kCommonMetadata, {"-id3v2_version", "3", "-write_id3v1", "1"})),
      Encode("d.flac", kCommonMetadata),
      Encode("d.ogg", With(kCommonMetadata, {"-c:a", "libvorbis"})),
      Encode("d.opus", With(kCommonMetadata, {"-c:a", "libopus"})),
      Encode("d.ogv", {"-f", "lavfi", "-i", "testsrc=d=0.3:s=32x32", "-map", "1", "-map", "0",
                       "-c:v", "libtheora", "-c:a", "libvorbis", "-metadata", "title=V",
                       "-shortest"}),
      Encode("d.m4a", With(kCommonMetadata, {"-c:a", "aac"})),
      Encode("d.wav", kCommonMetadata),
      Encode("d.wma", kCommonMetadata),
      Encode("d.wv", kCommonMetadata),
      Encode("d.aiff", With(kCommonMetadata, {"-write_id3v2", "1"})),
      Write("dh.flac", Id3v2Tag(4, 0, Id3Frame(4, "TIT2", std::string("\0T", 2))) +
                           FlacFile(VorbisComment({"TITLE=a", "CHAPTER001=0"}))),
      Write("dh.mp3", MpegFrames() + ApeTag(2000, {{"Album", "y"}, {"Bin", "zz", 2}}, true) +
                          Id3v1Block("T", "A")),
      Write("dh.ape", ApeTag(2000, {{"Title", "x"}}, true) + MpegFrames()),
      Write("dh.m4a", Mp4File(Atom("\xA9nam", DataAtom(1, "Book")) +
                              Atom("trkn", DataAtom(0, Be16(0) + Be16(7) + Be16(9) + Be16(0))))),
      Write("dh.wma", AsfFile({AsfContent({"T", "A", "", "", ""}),
                               AsfExtended({{"WM/Year", 0, Utf16Le("2001")}})})),
      Write("dh.xm", XmFile("Module")),
      Write("dh.mod", ModFile("Module")),
      Write("dh.aiff", AiffFile("AIFF", AiffChunk("NAME", "N") + AiffChunk("ANNO", "A"))),
      Write("dh.dsf", "DSD " + Le64(28) + Le64(0) + Le64(36) + std::string(8, '\0') +
                          Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0D", 2)))),
  };
}

// ---- ID3 ----

TEST_F(TagFiles, Mp3FromFfmpegGivesTheWholeId3v2TagOfEachVersion) {
  // Both versions are encoded in turn, into separate files.
  for (const std::string version : {"3", "4"}) {
    SCOPED_TRACE("ID3v2." + version);
    const std::string path =
        Encode("v" + version + ".mp3", With(kCommonMetadata, {"-id3v2_version", version}));
    const std::string file = test::ReadWholeFile(path);
    const TagBlocks blocks = ReadFileTags(path);
    ASSERT_EQ(blocks.count(TagKind::Id3v2), 1u);
    const std::string& tag = blocks.at(TagKind::Id3v2);
    // Byte 3 of the header is the major version.
    EXPECT_EQ(tag[3], version == "3" ? 3 : 4);
    // The tag must be the exact leading bytes of the file, padding included.
    EXPECT_EQ(tag, file.substr(0, tag.size()));
    EXPECT_NE(tag.find("TIT2"), std::string::npos);
    EXPECT_NE(tag.find("TPE1"), std::string::npos);
    // ffmpeg writes no ID3v1 block unless -write_id3v1 is given.
    EXPECT_EQ(blocks.count(TagKind::Id3v1), 0u);
    ExpectWellFormed(blocks, path);
  }
}

TEST_F(TagFiles, Mp3WithId3v1GivesTheLast128Bytes) {
  const std::string path =
      Encode("v1.mp3", With(kCommonMetadata, {"-id3v2_version", "4", "-write_id3v1", "1"}));
  const std::string file = test::ReadWholeFile(path);
  const TagBlocks blocks = ReadFileTags(path);
  ASSERT_EQ(blocks.count(TagKind::Id3v1), 1u);
  EXPECT_EQ(blocks.at(TagKind::Id3v1), file.substr(file.size() - 128));
  // The artist field begins at offset 33, right after the 30-byte title field.
  EXPECT_EQ(blocks.at(TagKind::Id3v1).substr(33, 4), "Band");
  EXPECT_EQ(blocks.count(TagKind::Id3v2), 1u);
}

// Tags ffmpeg does not write: the raw tag must come back byte for byte, whatever its version and
// flags, because the player walks the frames itself.
TEST_F(TagFiles, HandBuiltId3v2TagsComeBackWhole) {
  // A CHAP body: a NUL-ended element id, start and end times, two offset fields of all ones and a
  // TIT2 sub-frame.
  const std::string chapBody = std::string("ch1\0", 4) + Be32(60000) + Be32(120000) +
                               Be32(0xFFFFFFFF) + Be32(0xFFFFFFFF) +
                               Id3Frame(3, "TIT2", std::string("\0Intro", 6));
  struct Case {
    const char* name;
    std::string tag;
  };
  // Each case sets one header feature the reader must accept: a 2.2 tag with 24-bit frame sizes
  // and padding, the unsynchronisation flag, an embedded frame, the extended header flag, and a
  // footer ("3DI") outside the stated size.
  const Case cases[] = {
      {"v2.2 with three-letter frames",
       Id3v2Tag(2, 0, "TT2" + Be24(6) + std::string("\0Title", 6) + std::string(16, '\0'))},
      {"v2.3 unsynchronised",
       Id3v2Tag(3, 0x80, Id3Frame(3, "TIT2", std::string("\0A\xFF\x00\xE0", 5)))},
      {"v2.3 with a CHAP frame", Id3v2Tag(3, 0, Id3Frame(3, "CHAP", chapBody) + std::string(32, '\0'))},
      {"v2.4 with extended header",
       Id3v2Tag(4, 0x40, Syncsafe(6) + std::string("\x01\x00", 2) +
                             Id3Frame(4, "TIT2", std::string("\x03T\xC3\xA9", 4)))},
      {"v2.4 with footer",
       Id3v2Tag(4, 0x10, Id3Frame(4, "TIT2", std::string("\0T", 2))) + "3DI" +
           std::string("\x04\x00\x10", 3) + Syncsafe(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ID3v1 is appended so that the test also checks that a leading ID3v2 tag does not hide the
    // trailing block.
    const std::string path = Write("hand.mp3", c.tag + MpegFrames() + Id3v1Block("T", "A"));
    const TagBlocks blocks = ReadFileTags(path);
    ASSERT_EQ(blocks.count(TagKind::Id3v2), 1u);
    EXPECT_EQ(blocks.at(TagKind::Id3v2), c.tag);
    EXPECT_EQ(blocks.at(TagKind::Id3v1), Id3v1Block("T", "A"));
    ExpectWellFormed(blocks, c.name);
  }
}

TEST_F(TagFiles, BytesThatAreNoId3v2HeaderGiveNoTag) {
  const std::string frames = Id3Frame(3, "TIT2", std::string("\0T", 2));
  // Each header is ten bytes, except the last, which is shifted one byte by its leading "X". The
  // 0x8C byte has its high bit set, so it is no synchsafe size.
  const std::string headers[] = {
      std::string("ID3\x05\x00\x00", 6) + Syncsafe(12),          // unknown major version
      std::string("ID3\x03\xFF\x00", 6) + Syncsafe(12),          // revision 0xFF
      std::string("ID3\x03\x00\x00\x00\x00\x00\x8C", 10),        // size not synchsafe
      std::string("ID3\x03\x00\x00", 6) + Syncsafe(1 << 20),     // size past the end
      std::string("XID3\x03\x00\x00", 7) + Syncsafe(12),         // not at the start
  };
  // The same frames follow every header, so only the header decides whether a tag is found.
  for (const std::string& header : headers) {
    const TagBlocks blocks = ReadFileTags(Write("bad.mp3", header + frames + MpegFrames()));
    EXPECT_EQ(blocks.count(TagKind::Id3v2), 0u);
  }
}

// ---- Vorbis comments ----

TEST_F(TagFiles, VorbisCommentsOfEveryCodecComeInFileOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<std::string> chapters = {"-metadata", "CHAPTER001=00:01:00.000", "-metadata",
                                             "CHAPTER001NAME=Intro"};
  const Case cases[] = {
      {"a.flac", With(kCommonMetadata, chapters)},
      {"a.ogg", With(With(kCommonMetadata, chapters), {"-c:a", "libvorbis"})},
      {"a.opus", With(With(kCommonMetadata, chapters), {"-c:a", "libopus"})},
      {"a.oga", With(With(kCommonMetadata, chapters), {"-c:a", "flac"})},
      {"a.spx", With(kCommonMetadata, {"-c:a", "libspeex"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Speex cases are skipped when the installed ffmpeg lists no libspeex encoder.
    if (std::string(c.name) == "a.spx") {
      std::string encoders;
      test::RunTool({"ffmpeg", "-hide_banner", "-encoders"}, &encoders);
      if (encoders.find("libspeex") == std::string::npos) continue;
    }
    const TagBlocks blocks = ReadFileTags(Encode(c.name, c.args));
    ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
    Entries entries = ListEntries(blocks.at(TagKind::Ogg));
    // ffmpeg adds its encoder entry and stores the comment as DESCRIPTION; the rest keeps the
    // names and the order given.
    std::erase_if(entries, [](const std::string& e) { return e.starts_with("encoder="); });
    Entries expected = {"title=Song \xC3\xA9", "artist=Band", "album=Disc", "date=2021",
                        "TRACKNUMBER=3/12",    "genre=Rock",  "DESCRIPTION=Nice"};
    // Only the chapter cases add four or more arguments to the common ones. flac gives 18 > 16,
    // while spx adds just two (16) and expects no chapters.
    if (c.args.size() > kCommonMetadata.size() + 2) {
      expected.push_back("CHAPTER001=00:01:00.000");
      expected.push_back("CHAPTER001NAME=Intro");
    }
    EXPECT_EQ(entries, expected);
    ExpectWellFormed(blocks, c.name);
  }
}

TEST_F(TagFiles, OggCommentHeaderSpanningManyPagesIsJoined) {
  // 100000 bytes exceed one Ogg page, whose payload stops at 255 segments of 255 bytes (65025
  // bytes). So the comment packet must be joined across pages.
  const std::string longComment(100000, 'a');
  const TagBlocks blocks = ReadFileTags(
      Encode("long.ogg", {"-metadata", "title=T", "-metadata", "comment=" + longComment, "-c:a",
                          "libvorbis"}));
  ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
  const Entries entries = ListEntries(blocks.at(TagKind::Ogg));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "DESCRIPTION=" + longComment), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "title=T"), entries.end());
}

// A video stream first in the file: the comments are those of the sound stream after it.
TEST_F(TagFiles, OggWithVideoFirstGivesTheSoundStreamsComments) {
  // "-map 1 -map 0" puts the testsrc video stream before the sine audio. The video's own title
  // must not show up in the result.
  const TagBlocks blocks = ReadFileTags(Encode(
      "a.ogv", {"-f", "lavfi", "-i", "testsrc=d=0.3:s=32x32", "-map", "1", "-map", "0",
                "-c:v", "libtheora", "-c:a", "libvorbis", "-metadata", "title=Vid",
                "-metadata:s:v", "title=Picture", "-shortest"}));
  ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
  EXPECT_EQ(WithoutEncoder(ListEntries(blocks.at(TagKind::Ogg))), Entries{"title=Vid"});
}

TEST_F(TagFiles, HandBuiltFlacKeepsEntriesAsStored) {
  // Duplicate keys, a lowercase key, empty values and values with '=' must all come back unchanged
  // and in stored order.
  const Entries stored = {"TITLE=Book",           "CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro",
                          "CHAPTER002=00:05:30.500", "chapter002name=Main",  "TITLE=",
                          "EMPTY=", "NAME=value=with=equals"};
  std::string comment = VorbisComment(stored);
  const TagBlocks blocks = ReadFileTags(Write("hand.flac", FlacFile(comment)));
  ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), stored);
}

TEST_F(TagFiles, FlacAfterAnId3v2TagGivesBoth) {
  // The FLAC stream starts after the ID3v2 tag, so the reader must look past the tag to find
  // "fLaC".
  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0T", 2)));
  const TagBlocks blocks =
      ReadFileTags(Write("id3.flac", id3 + FlacFile(VorbisComment({"TITLE=F"}))));
  EXPECT_EQ(blocks.at(TagKind::Id3v2), id3);
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), Entries{"TITLE=F"});
}

// An entry cannot hold a NUL in the list form: it is cut there. An empty entry would end the
// list early and is left out, the entries after it kept.
TEST_F(TagFiles, CommentEntriesWithNulOrEmptyStayInListForm) {
  // The explicit length keeps the embedded NUL and the text after it in the entry.
  const std::string comment = VorbisComment({"A=1", "", std::string("B=2\0hidden", 10), "C=3"});
  const TagBlocks blocks = ReadFileTags(Write("nul.flac", FlacFile(comment)));
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), (Entries{"A=1", "B=2", "C=3"}));
}

TEST_F(TagFiles, CommentBlocksWithSizesPastTheirEndAreLeftOut) {
  // The offsets below assume VorbisComment writes a six-byte vendor string, which puts the count
  // at offset 10 and the first entry length at 14.
  const std::string good = VorbisComment({"TITLE=x", "ARTIST=y"});
  struct Case {
    const char* name;
    std::string file;
  };
  // The header byte 0x84 marks the last metadata block, of type 4 (Vorbis comment), and its 24-bit
  // length runs past the file.
  const Case cases[] = {
      {"vendor length past the end", FlacFile(Le32(1000) + good.substr(4))},
      {"count above the entries", FlacFile(good.substr(0, 10) + Le32(3) + good.substr(14))},
      {"entry length past the end", FlacFile(good.substr(0, 14) + Le32(1u << 31) + good.substr(18))},
      {"block length past the file",
       "fLaC" + std::string(1, '\x84') + Be24(0xFFFFFF) + good},
      {"no comment structure at all", FlacFile("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFileTags(Write("bad.flac", c.file)).count(TagKind::Ogg), 0u);
  }
}

// ---- APE ----

const Entries kApeFromFfmpeg = {"title=Song \xC3\xA9", "artist=Band", "album=Disc", "date=2021",
                                "track=3/12", "genre=Rock", "comment=Nice"};


// Both containers get the same APE items from ffmpeg, with the keys in lowercase and track left
// unrenamed.
TEST_F(TagFiles, ApeTagsOfWavPackAndTrueAudioFromFfmpeg) {
  for (const std::string name : {"a.wv", "a.tta"}) {
    SCOPED_TRACE(name);
    const TagBlocks blocks = ReadFileTags(Encode(name, kCommonMetadata));
    ASSERT_EQ(blocks.count(TagKind::Ape), 1u);
    EXPECT_EQ(WithoutEncoder(ListEntries(blocks.at(TagKind::Ape))), kApeFromFfmpeg);
  }
}

TEST_F(TagFiles, HandBuiltApeTagsWhereverTheyStand) {
  // The binary cover item must be left out of version 2000 tags. The Artist value holds two
  // NUL-separated values.
  const std::vector<ApeItem> items = {
      {"Title", "Chapter \xC3\xA9"},
      {"Cover Art (Front)", std::string("front.jpg\0\xFF\xD8\xFF", 13), 2},
      {"Artist", std::string("First\0Second", 12)},
      {"Year", "1999"},
  };
  // A list of values gives one entry per value.
  const Entries expected = {"Title=Chapter \xC3\xA9", "Artist=First", "Artist=Second",
                            "Year=1999"};
  const std::string audio = MpegFrames();
  struct Case {
    const char* name;
    std::string file;
    Entries entries;
  };
  // The reader finds the footer at the file's end, in front of a trailing 128-byte ID3v1 block, or
  // through a header at the start.
  const Case cases[] = {
      {"v2 footer at the end", audio + ApeTag(2000, items, true), expected},
      {"v2 before an ID3v1 block", audio + ApeTag(2000, items, false) + Id3v1Block("T", "A"),
       expected},
      {"v2 header at the start", ApeTag(2000, items, true) + audio, expected},
      {"v1 takes every item as text", audio + ApeTag(1000, {{"Title", "Old"}, {"Bin", "x", 2}}, false),
       (Entries{"Title=Old", "Bin=x"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TagBlocks blocks = ReadFileTags(Write("ape.mp3", c.file));
    ASSERT_EQ(blocks.count(TagKind::Ape), 1u);
    EXPECT_EQ(ListEntries(blocks.at(TagKind::Ape)), c.entries);
  }
}

TEST_F(TagFiles, ApeTagsWithSizesPastTheirEndAreLeftOut) {
  const std::string audio = MpegFrames();
  // An 18-byte item: value length 4, no flags, "Title", a NUL and "Song".
  const std::string item = Le32(4) + Le32(0) + "Title" + std::string(1, '\0') + "Song";
  struct Case {
    const char* name;
    std::string file;
  };
  // Each case breaks one size, count, terminator or version field. Any one of them must drop the
  // whole tag rather than give part of it.
  const Case cases[] = {
      {"tag size above the file", audio + item + ApeFrame(2000, 1u << 30, 1, 0)},
      {"tag size below the footer", audio + item + ApeFrame(2000, 8, 1, 0)},
      {"more items than bytes", audio + item + ApeFrame(2000, static_cast<uint32_t>(item.size() + 32), 2, 0)},
      {"value size past the items",
       audio + Le32(400) + item.substr(4) + ApeFrame(2000, static_cast<uint32_t>(item.size() + 32), 1, 0)},
      {"key without its NUL",
       audio + Le32(0) + Le32(0) + "Title" + ApeFrame(2000, 9 + 32, 1, 0)},
      {"unknown version", audio + item + ApeFrame(3000, static_cast<uint32_t>(item.size() + 32), 1, 0)},
      {"header size past the file", ApeFrame(2000, 1u << 20, 1, kApeHasHeader | kApeIsHeader) + item},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFileTags(Write("bad.ape", c.file)).count(TagKind::Ape), 0u);
  }
}

// ---- MP4 ----

TEST_F(TagFiles, Mp4FromFfmpegGivesTheNamesThePlayerLooksUp) {
  // The atom names become these common names, in the order ffmpeg writes the atoms.
  const TagBlocks blocks = ReadFileTags(Encode("a.m4a", With(kCommonMetadata, {"-c:a", "aac"})));
  ASSERT_EQ(blocks.count(TagKind::Mp4), 1u);
  EXPECT_EQ(WithoutEncoder(ListEntries(blocks.at(TagKind::Mp4))),
            (Entries{"Title=Song \xC3\xA9", "Artist=Band", "Album=Disc", "Date=2021",
                     "Comment=Nice", "Genre=Rock", "Track=3/12"}));
}

TEST_F(TagFiles, HandBuiltMp4ItemsOfEveryValueType) {
  // Covers text, a picture that is left out, integers of several widths, track and disc pairs,
  // UTF-16 text with a surrogate pair that must become one four-byte UTF-8 sequence, an unknown ©
  // name, a freeform "----" item keyed by its name atom, repeated data atoms and "gnre" codes
  // inside and outside the genre table.
  const std::string items =
      Atom("\xA9nam", DataAtom(1, "Book")) +
      Atom("covr", DataAtom(13, "\xFF\xD8\xFF\xE0")) +
      Atom("tmpo", DataAtom(21, Be16(120))) +
      Atom("trkn", DataAtom(0, Be16(0) + Be16(7) + Be16(0) + Be16(0))) +
      Atom("disk", DataAtom(0, Be16(0) + Be16(1) + Be16(2))) +
      Atom("\xA9wrt", DataAtom(2, std::string("\0C\0o\0m\xD8\x3D\xDE\x00", 10))) +
      Atom("\xA9xyz", DataAtom(1, "odd")) +
      Atom("----", Atom("mean", Be32(0) + "com.apple.iTunes") + Atom("name", Be32(0) + "MOOD") +
                       DataAtom(1, "calm")) +
      Atom("pgap", DataAtom(21, std::string(1, '\xFF'))) +
      Atom("\xA9" "ART", DataAtom(1, "Ann") + DataAtom(1, "Bob")) +
      Atom("gnre", DataAtom(0, Be16(18))) + Atom("gnre", DataAtom(0, Be16(200)));
  // Several values of an item give one entry each; "gnre" counts the ID3v1 genres from 1.
  const Entries expected = {"Title=Book", "BPM=120", "Track=7", "Disc=1/2",
                            "Composer=Com\xF0\x9F\x98\x80", "\xC2\xA9xyz=odd", "MOOD=calm",
                            "pgap=-1", "Artist=Ann", "Artist=Bob", "Genre=Rock", "Genre=200"};
  // Mp4File builds the meta atom in two layouts, and both must give the same entries.
  for (const bool fullMeta : {true, false}) {
    SCOPED_TRACE(fullMeta ? "MP4 meta" : "QuickTime meta");
    const TagBlocks blocks = ReadFileTags(Write("hand.m4b", Mp4File(items, fullMeta)));
    ASSERT_EQ(blocks.count(TagKind::Mp4), 1u);
    EXPECT_EQ(ListEntries(blocks.at(TagKind::Mp4)), expected);
  }
}

TEST_F(TagFiles, Mp4AtomsWithSizesPastTheirEndAreLeftOut) {
  // The item atom's size is at offset 0 and the inner data atom's size at offset 8.
  const std::string good = Atom("\xA9nam", DataAtom(1, "Book"));
  std::string itemTooLong = good;
  // The first case puts this bad item after a good one, and the expectation is no Mp4 block at
  // all, not the good item alone.
  itemTooLong.replace(0, 4, Be32(4000));
  std::string dataTooLong = good;
  dataTooLong.replace(8, 4, Be32(4000));
  std::string moovPastTheFile = Mp4File(good);
  // The moov size field is the 4 bytes in front of its type.
  moovPastTheFile.replace(moovPastTheFile.find("moov") - 4, 4, Be32(1u << 30));
  std::string headerTooSmall = good;
  // 3 is smaller than the 8-byte atom header itself.
  headerTooSmall.replace(0, 4, Be32(3));
  const std::string cases[] = {Mp4File(good + itemTooLong), Mp4File(dataTooLong),
                               moovPastTheFile, Mp4File(headerTooSmall)};
  for (const std::string& file : cases) {
    EXPECT_EQ(ReadFileTags(Write("bad.m4a", file)).count(TagKind::Mp4), 0u);
  }
}

// ---- RIFF, AIFF, DSF ----

TEST_F(TagFiles, WavInfoListFromFfmpegKeepsItsNamesAndAddsTheCommonOnes) {
  // Each INFO entry keeps its chunk id and is followed by the common name for it, in the order of
  // the chunks in the file.
  const TagBlocks blocks = ReadFileTags(Encode("a.wav", kCommonMetadata));
  ASSERT_EQ(blocks.count(TagKind::RiffInfo), 1u);
  EXPECT_EQ(WithoutEncoder(ListEntries(blocks.at(TagKind::RiffInfo))),
            (Entries{"IART=Band", "Artist=Band", "ICMT=Nice", "Comment=Nice", "ICRD=2021",
                     "Date=2021", "IGNR=Rock", "Genre=Rock", "INAM=Song \xC3\xA9",
                     "Title=Song \xC3\xA9", "IPRD=Disc", "Album=Disc", "IPRT=3/12",
                     "Track=3/12"}));
}

TEST_F(TagFiles, HandBuiltWavWithInfoAfterTheDataAndAnId3Chunk) {
  // The INAM value holds a NUL and is cut there. ITRK has an odd length and needs a pad byte
  // skipped. ISBJ has no NUL and no common name.
  const std::string info = "INFO" + RiffChunk("INAM", std::string("Odd\0", 4) + "x") +
                           RiffChunk("ITRK", std::string("12\0", 3)) +
                           RiffChunk("ISBJ", "no NUL");
  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0W", 2)));
  // The LIST comes after a 101-byte data chunk, so the reader must step over the data and its pad
  // byte. The ID3v2 tag sits in an "id3 " chunk.
  const std::string file = WavFile(RiffChunk("data", std::string(101, '\0')) +
                                   RiffChunk("LIST", info) + RiffChunk("id3 ", id3));
  const TagBlocks blocks = ReadFileTags(Write("hand.wav", file));
  ASSERT_EQ(blocks.count(TagKind::RiffInfo), 1u);
  EXPECT_EQ(ListEntries(blocks.at(TagKind::RiffInfo)),
            (Entries{"INAM=Odd", "Title=Odd", "ITRK=12", "Track=12", "ISBJ=no NUL"}));
  EXPECT_EQ(blocks.at(TagKind::Id3v2), id3);
}

TEST_F(TagFiles, WavChunksWithSizesPastTheirEndAreLeftOut) {
  // The LIST chunk's layout is id, size, "INFO", "INAM", and then INAM's size at offset 16.
  const std::string info = "INFO" + RiffChunk("INAM", "Name");
  std::string subPast = RiffChunk("LIST", info);
  subPast.replace(16, 4, Le32(999));  // INAM's size
  std::string listPast = RiffChunk("LIST", info);
  listPast.replace(4, 4, Le32(1u << 20));
  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0W", 2)));
  std::string id3PastChunk = RiffChunk("id3 ", id3);
  // 12 is less than the 22-byte tag, so the tag's own size runs out of its chunk.
  id3PastChunk.replace(4, 4, Le32(12));  // the chunk is shorter than the tag it holds
  const std::string cases[] = {WavFile(subPast), WavFile(listPast), WavFile(id3PastChunk)};
  for (const std::string& file : cases) {
    const TagBlocks blocks = ReadFileTags(Write("bad.wav", file));
    EXPECT_EQ(blocks.count(TagKind::RiffInfo), 0u);
    EXPECT_EQ(blocks.count(TagKind::Id3v2), 0u);
  }
}

TEST_F(TagFiles, AiffAndDsfGiveTheirId3v2Tag) {
  // ffmpeg puts the ID3v2 tag in an "ID3 " chunk after the 12-byte FORM header.
  const std::string aiff = Encode("a.aiff", With(kCommonMetadata, {"-write_id3v2", "1"}));
  const std::string aiffBytes = test::ReadWholeFile(aiff);
  const TagBlocks fromAiff = ReadFileTags(aiff);
  ASSERT_EQ(fromAiff.count(TagKind::Id3v2), 1u);
  const std::string& tag = fromAiff.at(TagKind::Id3v2);
  // The tag starts 8 bytes after the chunk id, past the id and the size.
  EXPECT_EQ(aiffBytes.find(tag), aiffBytes.find("ID3 ", 12) + 8);
  EXPECT_NE(tag.find("TPE1"), std::string::npos);

  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0D", 2)));
  const std::string audio(200, '\x69');
  // The 28-byte DSD header holds its id, its own size, the total file size and the metadata
  // offset. Here the offset is 28 + 200 = 228.
  const uint64_t metadataAt = 28 + audio.size();
  const std::string dsf = "DSD " + Le64(28) + Le64(metadataAt + id3.size()) + Le64(metadataAt);
  EXPECT_EQ(ReadFileTags(Write("a.dsf", dsf + audio + id3)).at(TagKind::Id3v2), id3);
  // The header still claims the whole tag, but only 12 bytes of it remain in the file, so no tag
  // comes back.
  EXPECT_EQ(ReadFileTags(Write("b.dsf", dsf + audio + id3.substr(0, 12))).count(TagKind::Id3v2),
            0u);
}

TEST_F(TagFiles, AiffTextChunksFromFfmpegAndByHand) {
  // ffmpeg writes the title, "author", copyright and comment as text chunks.
  const std::string made = Encode(
      "t.aiff", {"-metadata", "title=Ch\xC3\xA2teau \xE6\x97\xA5\xE6\x9C\xAC", "-metadata",
                 "author=Bj\xC3\xB6rk", "-metadata", "copyright=2024 Label", "-metadata",
                 "comment=Caf\xC3\xA9"});
  const TagBlocks fromFfmpeg = ReadFileTags(made);
  ASSERT_EQ(fromFfmpeg.count(TagKind::RiffInfo), 1u);
  EXPECT_EQ(ListEntries(fromFfmpeg.at(TagKind::RiffInfo)),
            (Entries{"NAME=Ch\xC3\xA2teau \xE6\x97\xA5\xE6\x9C\xAC",
                     "Title=Ch\xC3\xA2teau \xE6\x97\xA5\xE6\x9C\xAC", "AUTH=Bj\xC3\xB6rk",
                     "Artist=Bj\xC3\xB6rk", "(c) =2024 Label", "Copyright=2024 Label",
                     "ANNO=Caf\xC3\xA9", "Comment=Caf\xC3\xA9"}));

  // AIFF-C, text after the sound data, two annotations and an ID3v2 chunk as well.
  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0I", 2)));
  // The AIFC file puts two ANNO chunks, each giving its own pair of entries, next to an ID3 chunk
  // and an unrelated MARK chunk.
  const std::string aifc =
      AiffFile("AIFC", AiffChunk("NAME", "Odd") + AiffChunk("ANNO", "one") +
                           AiffChunk("ANNO", "two") + AiffChunk("ID3 ", id3) +
                           AiffChunk("MARK", std::string(2, '\0')));
  const TagBlocks hand = ReadFileTags(Write("hand.aifc", aifc));
  EXPECT_EQ(ListEntries(hand.at(TagKind::RiffInfo)),
            (Entries{"NAME=Odd", "Title=Odd", "ANNO=one", "Comment=one", "ANNO=two",
                     "Comment=two"}));
  EXPECT_EQ(hand.at(TagKind::Id3v2), id3);

  // A file shorter than its stated size gives none of its text chunks.
  const std::string cut = aifc.substr(0, aifc.size() - 4);
  // Removing 4 bytes leaves the FORM size claiming more than the file holds.
  EXPECT_EQ(ReadFileTags(Write("cut.aifc", cut)).count(TagKind::RiffInfo), 0u);
}

// ---- tracker modules ----

TEST_F(TagFiles, ModuleTitlesFromTheirHeaders) {
  struct Case {
    const char* name;
    std::string file;
    const char* title;  // null: no block
  };
  // Trailing spaces are trimmed, and a non-ASCII byte in the XM title comes through as the same
  // byte. A 26-byte IT title with no terminator is still read in full. An unknown MOD signature,
  // an empty title and a cut header give no block.
  const Case cases[] = {
      {"mod", ModFile("Space Debris"), "Space Debris"},
      {"mod with 8 channels", ModFile("Eight", "8CHN"), "Eight"},
      {"mod with 16 channels", ModFile("Sixteen   ", "16CH"), "Sixteen"},
      {"xm padded with spaces", XmFile("Unreal \xE9"), "Unreal \xE9"},
      {"s3m", S3mFile("Second Reality"), "Second Reality"},
      {"it with a full-length title", ItFile(std::string(26, 'T')), "TTTTTTTTTTTTTTTTTTTTTTTTTT"},
      {"mod without a signature", ModFile("Old", "ABCD"), nullptr},
      {"empty title", ItFile(""), nullptr},
      {"xm cut inside its header", XmFile("Cut").substr(0, 30), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TagBlocks blocks = ReadFileTags(Write("module", c.file));
    if (!c.title) {
      EXPECT_EQ(blocks.count(TagKind::MusicName), 0u);
      continue;
    }
    ASSERT_EQ(blocks.count(TagKind::MusicName), 1u);
    // A title block is the title followed by one NUL.
    EXPECT_EQ(blocks.at(TagKind::MusicName), std::string(c.title) + '\0');
  }
}

// ---- ASF ----

TEST_F(TagFiles, WmaFromFfmpegKeepsItsNamesAndAddsTheCommonOnes) {
  const TagBlocks blocks = ReadFileTags(Encode("a.wma", kCommonMetadata));
  ASSERT_EQ(blocks.count(TagKind::Wma), 1u);
  // ffmpeg writes title and author into both description objects.
  EXPECT_EQ(WithoutEncoder(ListEntries(blocks.at(TagKind::Wma))),
            (Entries{"Title=Song \xC3\xA9", "Author=Band", "Artist=Band", "title=Song \xC3\xA9",
                     "Author=Band", "Artist=Band", "WM/AlbumTitle=Disc", "Album=Disc",
                     "date=2021", "WM/TrackNumber=3/12", "TrackNumber=3/12", "WM/Genre=Rock",
                     "Genre=Rock", "Description=Nice"}));
}

TEST_F(TagFiles, HandBuiltAsfValuesOfEveryType) {
  // The empty author and description slots, the binary picture, a dword stored in 2 bytes and an
  // empty text value are all expected to be left out.
  const std::string file = AsfFile({
      AsfContent({"T", "", "(c)", "", "PG"}),
      AsfExtended({{"WM/Year", 0, Utf16Le("2001")},
                   {"WM/Picture", 1, "\x01\x02\x03"},
                   {"WM/IsVBR", 2, Le32(1)},
                   {"WM/TrackNumber", 3, Le32(4)},
                   {"WM/Duration", 4, Le64(1ull << 40)},
                   {"WM/Word", 5, Le16(65535)},
                   {"WM/BadDword", 3, Le16(1)},
                   {"WM/Empty", 0, ""}}),
  });
  const TagBlocks blocks = ReadFileTags(Write("hand.wma", file));
  ASSERT_EQ(blocks.count(TagKind::Wma), 1u);
  // The qword 1 << 40 is printed as the decimal 1099511627776.
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Wma)),
            (Entries{"Title=T", "Copyright=(c)", "Rating=PG", "WM/Year=2001", "Year=2001",
                     "WM/IsVBR=1", "WM/TrackNumber=4", "TrackNumber=4",
                     "WM/Duration=1099511627776", "WM/Word=65535"}));
}

TEST_F(TagFiles, AsfObjectsWithSizesPastTheirEndAreLeftOut) {
  // A content object has a 24-byte object header, and its first length field, the title's, is at
  // offset 24.
  std::string textPast = AsfContent({"Title", "", "", "", ""});
  textPast.replace(24, 2, Le16(900));
  std::string objectPast = AsfContent({"Title", "", "", "", ""});
  // The object size field follows the 16-byte identifier.
  objectPast.replace(16, 8, Le64(1ull << 40));
  std::string valuePast = AsfExtended({{"WM/Year", 0, Utf16Le("2001")}});
  // The object ends with the value length and the 10-byte UTF-16 "2001", so the value length sits
  // 12 bytes from the end.
  valuePast.replace(valuePast.size() - 12, 2, Le16(999));
  const std::string cases[] = {AsfFile({textPast}), AsfFile({objectPast}), AsfFile({valuePast})};
  for (const std::string& file : cases) {
    EXPECT_EQ(ReadFileTags(Write("bad.wma", file)).count(TagKind::Wma), 0u);
  }
}

// Large files: the readers step over the media data by its stated size instead of reading it,
// so tags behind gigabytes of (sparse) audio are found, at offsets past 32 bits.
constexpr uint64_t kGap = 5ull << 30;

// kGap is 5 GiB, so the tags after it lie past any 32-bit offset.
TEST_F(TagFiles, TagsBehindGigabytesOfMediaAreFound) {
  // Writes `head`, grows the file by `gap` bytes with resize_file, then appends `tail` after the
  // gap.
  const auto sparse = [this](const std::string& name, const std::string& head,
                             const std::string& tail, uint64_t gap = kGap) {
    const std::string path = Write(name, head);
    std::filesystem::resize_file(path, head.size() + gap);
    std::ofstream(path, std::ios::binary | std::ios::app) << tail;
    return path;
  };
  const std::string items = Atom("\xA9nam", DataAtom(1, "Far"));
  // An MP4 size of 1 means a 64-bit size follows the type, which gives a 16-byte atom header.
  const std::string mdatHead = Be32(1) + "mdat" + Le64(0);  // size set below
  std::string mp4Head = Atom("ftyp", "M4A " + Be32(0) + "M4A ") + mdatHead;
  // Replaces the 64-bit placeholder with a big-endian 16 + kGap, so mdat covers exactly its header
  // and the gap, and moov starts right after it.
  mp4Head.replace(mp4Head.size() - 8, 8, Be32(static_cast<uint32_t>((16 + kGap) >> 32)) +
                                             Be32(static_cast<uint32_t>(16 + kGap)));
  // The meta atom starts with 4 zero bytes of version and flags before its ilst child.
  const std::string moov = Atom("moov", Atom("udta", Atom("meta", Be32(0) + Atom("ilst", items))));
  EXPECT_EQ(ListEntries(ReadFileTags(sparse("far.m4a", mp4Head, moov)).at(TagKind::Mp4)),
            Entries{"Title=Far"});

  const std::string info = RiffChunk("LIST", "INFO" + RiffChunk("INAM", "Far"));
  // The size fits in 32 bits but lies close to 4 GiB. The gap is set to the same size, so the LIST
  // chunk follows the data directly.
  constexpr uint32_t kWavData = 0xF0000000;
  // The RIFF size is all ones, so the test still passes even though that size does not match the
  // file.
  const std::string wavHead = "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + "data" + Le32(kWavData);
  EXPECT_EQ(ListEntries(ReadFileTags(sparse("far.wav", wavHead, info, kWavData)).at(TagKind::RiffInfo)),
            (Entries{"INAM=Far", "Title=Far"}));

  // The reader must find an APE footer in front of the trailing ID3v1 block at the end of a file
  // more than 5 GiB long.
  const TagBlocks mp3 = ReadFileTags(
      sparse("far.mp3", MpegFrames(), ApeTag(2000, {{"Title", "Far"}}, false) + Id3v1Block("F", "A")));
  EXPECT_EQ(ListEntries(mp3.at(TagKind::Ape)), Entries{"Title=Far"});
  EXPECT_EQ(mp3.at(TagKind::Id3v1), Id3v1Block("F", "A"));

  // A tag larger than any reader loads is left out, even when the file holds it.
  std::string hugeHeader = Id3v2Tag(3, 0, "");
  // Only the size field changes, to 200 MiB. The 5 GiB sparse gap means the file really holds that
  // many bytes.
  hugeHeader.replace(6, 4, Syncsafe(200u << 20));
  EXPECT_EQ(ReadFileTags(sparse("huge2.mp3", hugeHeader, "")).count(TagKind::Id3v2), 0u);
}

TEST_F(TagFiles, MissingOrUnreadableFilesGiveNoBlocks) {
  // A missing path, a directory, an empty file and a bare "ID3" all give an empty map.
  EXPECT_TRUE(ReadFileTags(dir_ + "/absent.mp3").empty());
  EXPECT_TRUE(ReadFileTags(dir_).empty());
  EXPECT_TRUE(ReadFileTags(Write("empty.mp3", "")).empty());
  EXPECT_TRUE(ReadFileTags(Write("tiny.mp3", "ID3")).empty());
}

// ---- Matroska ----

TEST_F(TagFiles, MatroskaAndWebmFromFfmpegGiveTheirTagsAndTitle) {
  // The mka fixture carries FLAC audio.
  const TagBlocks mka = ReadFileTags(Encode("a.mka", With(kCommonMetadata, {"-c:a", "flac"})));
  ASSERT_EQ(mka.count(TagKind::Ogg), 1u);
  // ffmpeg keeps the title in the segment's information, the rest as tags.
  EXPECT_EQ(WithoutEncoder(ListEntries(mka.at(TagKind::Ogg))),
            (Entries{"ARTIST=Band", "ALBUM=Disc", "DATE=2021", "PART_NUMBER=3/12",
                     "TRACKNUMBER=3/12", "GENRE=Rock", "COMMENT=Nice", "TITLE=Song \xC3\xA9"}));
  // The track value comes out as both PART_NUMBER and TRACKNUMBER, and the segment title is
  // appended last as TITLE.
  ExpectWellFormed(mka, "a.mka");

  // The webm output carries Opus audio, with a non-ASCII UTF-8 title.
  const TagBlocks webm = ReadFileTags(Encode(
      "a.webm", {"-c:a", "libopus", "-metadata", "title=\xE6\x97\xA5\xE6\x9C\xAC", "-metadata",
                 "artist=Band"}));
  ASSERT_EQ(webm.count(TagKind::Ogg), 1u);
  EXPECT_EQ(WithoutEncoder(ListEntries(webm.at(TagKind::Ogg))),
            (Entries{"ARTIST=Band", "TITLE=\xE6\x97\xA5\xE6\x9C\xAC"}));
}

TEST_F(TagFiles, HandBuiltMatroskaTagsByLevelAndTarget) {
  // The segment information element holds a title, which is used only when no tag gives one.
  const std::string info = Ebml("\x15\x49\xA9\x66", Ebml("\x7B\xA9", "Segment title"));
  // A level-50 tag, a level-30 tag and a tag for track 7 with no level.
  const std::string tags = Ebml(
      kMkvTags, MkvTag(50, 0, MkvSimpleTag("TITLE", "The album") + MkvSimpleTag("ARTIST", "Band")) +
                    MkvTag(30, 0, MkvSimpleTag("title", "The song") +
                                      MkvSimpleTag("DATE_RELEASED", "1999")) +
                    MkvTag(0, 7, MkvSimpleTag("DURATION", "00:00:01")));
  const TagBlocks levels = ReadFileTags(Write("levels.mka", MkvFile(info + tags)));
  ASSERT_EQ(levels.count(TagKind::Ogg), 1u);
  // Going by these entries, the level-50 names come out as album names, the level-30 "title" comes
  // out uppercased, DATE_RELEASED also gives DATE, the track-7 tag is left out, and the segment
  // title is not added.
  EXPECT_EQ(ListEntries(levels.at(TagKind::Ogg)),
            (Entries{"ALBUM=The album", "ALBUMARTIST=Band", "TITLE=The song",
                     "DATE_RELEASED=1999", "DATE=1999"}));

  // A live recorder leaves its cluster open and writes the tags after it: the SeekHead finds them.
  const std::string cluster = Ebml("\x1F\x43\xB6\x75", Ebml("\xE7", "\x00") + "frames", true);
  // The cluster is left with its size unknown, so it cannot be skipped by its size and only the
  // SeekHead leads to the tags after it.
  const std::string lateTags = Ebml(kMkvTags, MkvTag(50, 0, MkvSimpleTag("TITLE", "Live")));
  // This SeekHead is built only to measure its size. The position always takes 4 bytes, so its
  // value does not change the size.
  const std::string seekHead = MkvSeekHead(kMkvTags, 0);
  // Counted from the start of the segment body: the SeekHead, then the cluster.
  const uint32_t tagsAt = static_cast<uint32_t>(seekHead.size() + cluster.size());
  const std::string late = MkvSeekHead(kMkvTags, tagsAt) + cluster + lateTags;
  const TagBlocks found = ReadFileTags(Write("late.webm", MkvFile(late, true)));
  ASSERT_EQ(found.count(TagKind::Ogg), 1u);
  EXPECT_EQ(ListEntries(found.at(TagKind::Ogg)), (Entries{"TITLE=Live"}));

  // Without tags the segment's title alone; without either, no block.
  EXPECT_EQ(ListEntries(ReadFileTags(Write("info.mkv", MkvFile(info))).at(TagKind::Ogg)),
            (Entries{"TITLE=Segment title"}));
  // With only an element of id EC in the segment, there is neither a tag nor a title, so the map
  // is empty.
  EXPECT_TRUE(ReadFileTags(Write("bare.mkv", MkvFile(Ebml("\xEC", "pad")))).empty());
}

TEST_F(TagFiles, DamagedMatroskaGivesWellFormedBlocks) {
  // The fixture is encoded by ffmpeg and then damaged in memory.
  const std::string whole = test::ReadWholeFile(
      Encode("d.mka", With(kCommonMetadata, {"-c:a", "flac"})));
  // A fixed seed keeps every run's damage the same.
  std::mt19937 random(20261216);
  // Every seventh length below the full size is tried, starting from an empty file.
  for (size_t length = 0; length < whole.size(); length += 7) {
    ExpectWellFormed(ReadFileTags(Write("cut.mka", whole.substr(0, length))),
                     "cut at " + std::to_string(length));
  }
  // Each round changes 1 to 4 bytes, counting up in turn.
  for (int round = 0; round < 500; ++round) {
    std::string damaged = whole;
    for (int i = 0; i < 1 + round % 4; ++i) {
      // Damage stays within the first 1024 bytes, or the whole file when it is shorter, where the
      // header and tags lie.
      damaged[random() % std::min<size_t>(whole.size(), 1024)] = static_cast<char>(random());
    }
    ExpectWellFormed(ReadFileTags(Write("damaged.mka", damaged)), "round " + std::to_string(round));
  }
}

// ---- damaged files ----

TEST_F(TagFiles, TruncatedFilesNeverGiveABlockTheWholeFileWouldNot) {
  // Every fixture is read whole first, and a fixture that gives no block at all fails the test.
  for (const std::string& path : DamageFixtures()) {
    SCOPED_TRACE(path);
    const std::string file = test::ReadWholeFile(path);
    const TagBlocks whole = ReadFileTags(path);
    ASSERT_FALSE(whole.empty());
    // Cuts go byte by byte up to 300, then in steps of a two-hundredth of the file. A 20000-byte
    // file is cut at 0 to 299, then at 300, 400 and so on. The full length itself is never tried.
    const size_t step = std::max<size_t>(1, file.size() / 200);
    for (size_t length = 0; length < file.size(); length += (length < 300 ? 1 : step)) {
      const TagBlocks cut = ReadFileTags(Write("cut", file.substr(0, length)));
      for (const auto& [kind, block] : cut) {
        if (kind == TagKind::Id3v1) continue;  // the last 128 bytes of a cut file are others
        ASSERT_EQ(whole.count(kind), 1u) << "length " << length;
        EXPECT_EQ(block, whole.at(kind)) << "length " << length;
      }
      // Once the file is cut inside the ID3v2 tag, no ID3v2 block may come back, not even a
      // shortened one.
      if (whole.count(TagKind::Id3v2) && length < whole.at(TagKind::Id3v2).size()) {
        EXPECT_EQ(cut.count(TagKind::Id3v2), 0u) << "length " << length;
      }
      ExpectWellFormed(cut, "cut at " + std::to_string(length));
    }
  }
}

TEST_F(TagFiles, RandomlyDamagedFilesGiveWellFormedBlocks) {
  // A fixed seed keeps the damage the same from run to run.
  std::mt19937 random(20261215);
  for (const std::string& path : DamageFixtures()) {
    SCOPED_TRACE(path);
    const std::string file = test::ReadWholeFile(path);
    // Damage lands mostly in the first few kilobytes, where the tags are.
    const size_t span = std::min<size_t>(file.size(), 4096);
    // Every round starts again from the undamaged file, so damage does not build up.
    for (int round = 0; round < 300; ++round) {
      std::string damaged = file;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) {
        // Every fourth round may land anywhere in the file, and the others land in the first
        // `span` bytes.
        const size_t at = random() % (round % 4 == 0 ? file.size() : span);
        // About a third of the changes write 0xFF and the rest a random byte. A second number is
        // drawn only for the random byte.
        damaged[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
      }
      ExpectWellFormed(ReadFileTags(Write("damaged", damaged)), "round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace tb::audio
