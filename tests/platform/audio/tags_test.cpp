// Tag reading from local files: files made by ffmpeg and hand-built byte fixtures give each tag
// kind in the block form the player parses; truncated, oversized and randomly damaged files never
// crash the readers and never yield a block that the whole file would not give.
#include "platform/audio/tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace tb::audio {
namespace {

using Entries = std::vector<std::string>;

// ---- byte builders for hand-made fixtures ----

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Be24(uint32_t v) { return Be32(v).substr(1); }
std::string Syncsafe(uint32_t v) {
  return {static_cast<char>(v >> 21 & 0x7F), static_cast<char>(v >> 14 & 0x7F),
          static_cast<char>(v >> 7 & 0x7F), static_cast<char>(v & 0x7F)};
}

std::string Id3v2Tag(int major, unsigned char flags, const std::string& body) {
  return std::string("ID3") + static_cast<char>(major) + '\0' + static_cast<char>(flags) +
         Syncsafe(static_cast<uint32_t>(body.size())) + body;
}
// A frame of ID3v2.3 (big-endian size) or 2.4 (synchsafe size).
std::string Id3Frame(int major, const std::string& id, const std::string& body) {
  const uint32_t size = static_cast<uint32_t>(body.size());
  return id + (major == 4 ? Syncsafe(size) : Be32(size)) + std::string(2, '\0') + body;
}

std::string VorbisComment(const Entries& entries) {
  std::string out = Le32(6) + "vendor" + Le32(static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) out += Le32(static_cast<uint32_t>(e.size())) + e;
  return out;
}

// A native FLAC file: STREAMINFO, the comment block, then a few bytes standing for frames.
std::string FlacFile(const std::string& comment) {
  return "fLaC" + std::string(1, '\0') + Be24(34) + std::string(34, '\x11') +
         std::string(1, '\x84') + Be24(static_cast<uint32_t>(comment.size())) + comment +
         std::string("\xFF\xF8\x69\x08\x00\x00", 6);
}

std::string MpegFrames() { return std::string("\xFF\xFB\x90\x64", 4) + std::string(200, '\0'); }

std::string Id3v1Block(const std::string& title, const std::string& artist) {
  std::string block = "TAG" + title;
  block.resize(33, ' ');
  block += artist;
  block.resize(128, '\0');
  block[127] = 17;
  return block;
}

// ---- reading blocks back ----

// The entries of a list block; fails the test when the block is not NUL-ended entries closed by
// an empty one.
Entries ListEntries(const std::string& block) {
  Entries entries;
  size_t at = 0;
  while (true) {
    const size_t nul = block.find('\0', at);
    if (nul == std::string::npos) {
      ADD_FAILURE() << "list not NUL-terminated";
      return entries;
    }
    if (nul == at) break;
    entries.push_back(block.substr(at, nul - at));
    at = nul + 1;
  }
  EXPECT_EQ(at + 1, block.size()) << "bytes after the closing empty entry";
  return entries;
}

bool IsListKind(TagKind kind) {
  return kind != TagKind::Id3v1 && kind != TagKind::Id3v2 && kind != TagKind::Meta;
}

// Every block is in the shape the player parses: lists closed by an empty entry with at least one
// entry, a 128-byte ID3v1 block, an ID3v2 tag as long as its header says.
void ExpectWellFormed(const TagBlocks& blocks, const std::string& what) {
  for (const auto& [kind, block] : blocks) {
    SCOPED_TRACE(what + " kind " + std::to_string(static_cast<int>(kind)));
    if (IsListKind(kind)) {
      EXPECT_FALSE(ListEntries(block).empty());
    } else if (kind == TagKind::Id3v1) {
      EXPECT_EQ(block.size(), 128u);
      EXPECT_EQ(block.substr(0, 3), "TAG");
    } else if (kind == TagKind::Id3v2) {
      ASSERT_GE(block.size(), 10u);
      EXPECT_EQ(block.substr(0, 3), "ID3");
      uint32_t size = 0;
      for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(block[i]) & 0x7F);
      const bool footer = block[3] == 4 && (block[5] & 0x10);
      EXPECT_EQ(block.size(), 10u + size + (footer ? 10u : 0u));
    }
  }
}

class TagFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("tags"); }
  void TearDown() override { test::RemoveTree(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    test::WriteWholeFile(path, bytes);
    return path;
  }

  // A short tone encoded by ffmpeg into `name` with the given extra arguments.
  std::string Encode(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                     "-i", "sine=f=440:d=0.3"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = dir_ + "/" + name;
    argv.push_back(path);
    std::string output;
    EXPECT_EQ(test::RunTool(argv, &output), 0) << output;
    return path;
  }

  // The files the damage tests start from: real encoder output and hand-built tags.
  std::vector<std::string> DamageFixtures();

  std::string dir_;
};

const std::vector<std::string> kCommonMetadata = {
    "-metadata", "title=Song \xC3\xA9", "-metadata", "artist=Band", "-metadata", "album=Disc",
    "-metadata", "date=2021",          "-metadata", "track=3/12",  "-metadata", "genre=Rock",
    "-metadata", "comment=Nice"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> TagFiles::DamageFixtures() {
  return {
      Encode("d3.mp3", With(kCommonMetadata, {"-id3v2_version", "3", "-write_id3v1", "1"})),
      Encode("d.flac", kCommonMetadata),
      Encode("d.ogg", With(kCommonMetadata, {"-c:a", "libvorbis"})),
      Encode("d.opus", With(kCommonMetadata, {"-c:a", "libopus"})),
      Write("dh.flac", Id3v2Tag(4, 0, Id3Frame(4, "TIT2", std::string("\0T", 2))) +
                           FlacFile(VorbisComment({"TITLE=a", "CHAPTER001=0"}))),
  };
}

// ---- ID3 ----

TEST_F(TagFiles, Mp3FromFfmpegGivesTheWholeId3v2TagOfEachVersion) {
  for (const std::string version : {"3", "4"}) {
    SCOPED_TRACE("ID3v2." + version);
    const std::string path =
        Encode("v" + version + ".mp3", With(kCommonMetadata, {"-id3v2_version", version}));
    const std::string file = test::ReadWholeFile(path);
    const TagBlocks blocks = ReadFileTags(path);
    ASSERT_EQ(blocks.count(TagKind::Id3v2), 1u);
    const std::string& tag = blocks.at(TagKind::Id3v2);
    EXPECT_EQ(tag[3], version == "3" ? 3 : 4);
    EXPECT_EQ(tag, file.substr(0, tag.size()));
    EXPECT_NE(tag.find("TIT2"), std::string::npos);
    EXPECT_NE(tag.find("TPE1"), std::string::npos);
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
  EXPECT_EQ(blocks.at(TagKind::Id3v1).substr(33, 4), "Band");
  EXPECT_EQ(blocks.count(TagKind::Id3v2), 1u);
}

// Tags ffmpeg does not write: the raw tag must come back byte for byte, whatever its version and
// flags, because the player walks the frames itself.
TEST_F(TagFiles, HandBuiltId3v2TagsComeBackWhole) {
  const std::string chapBody = std::string("ch1\0", 4) + Be32(60000) + Be32(120000) +
                               Be32(0xFFFFFFFF) + Be32(0xFFFFFFFF) +
                               Id3Frame(3, "TIT2", std::string("\0Intro", 6));
  struct Case {
    const char* name;
    std::string tag;
  };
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
  const std::string headers[] = {
      std::string("ID3\x05\x00\x00", 6) + Syncsafe(12),          // unknown major version
      std::string("ID3\x03\xFF\x00", 6) + Syncsafe(12),          // revision 0xFF
      std::string("ID3\x03\x00\x00\x00\x00\x00\x8C", 10),        // size not synchsafe
      std::string("ID3\x03\x00\x00", 6) + Syncsafe(1 << 20),     // size past the end
      std::string("XID3\x03\x00\x00", 7) + Syncsafe(12),         // not at the start
  };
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
    if (c.args.size() > kCommonMetadata.size() + 2) {
      expected.push_back("CHAPTER001=00:01:00.000");
      expected.push_back("CHAPTER001NAME=Intro");
    }
    EXPECT_EQ(entries, expected);
    ExpectWellFormed(blocks, c.name);
  }
}

TEST_F(TagFiles, OggCommentHeaderSpanningManyPagesIsJoined) {
  const std::string longComment(100000, 'a');
  const TagBlocks blocks = ReadFileTags(
      Encode("long.ogg", {"-metadata", "title=T", "-metadata", "comment=" + longComment, "-c:a",
                          "libvorbis"}));
  ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
  const Entries entries = ListEntries(blocks.at(TagKind::Ogg));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "DESCRIPTION=" + longComment), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "title=T"), entries.end());
}

TEST_F(TagFiles, HandBuiltFlacKeepsEntriesAsStored) {
  const Entries stored = {"TITLE=Book",           "CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro",
                          "CHAPTER002=00:05:30.500", "chapter002name=Main",  "TITLE=",
                          "EMPTY=", "NAME=value=with=equals"};
  std::string comment = VorbisComment(stored);
  const TagBlocks blocks = ReadFileTags(Write("hand.flac", FlacFile(comment)));
  ASSERT_EQ(blocks.count(TagKind::Ogg), 1u);
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), stored);
}

TEST_F(TagFiles, FlacAfterAnId3v2TagGivesBoth) {
  const std::string id3 = Id3v2Tag(3, 0, Id3Frame(3, "TIT2", std::string("\0T", 2)));
  const TagBlocks blocks =
      ReadFileTags(Write("id3.flac", id3 + FlacFile(VorbisComment({"TITLE=F"}))));
  EXPECT_EQ(blocks.at(TagKind::Id3v2), id3);
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), Entries{"TITLE=F"});
}

// An entry cannot hold a NUL in the list form: it is cut there. An empty entry would end the
// list early and is left out, the entries after it kept.
TEST_F(TagFiles, CommentEntriesWithNulOrEmptyStayInListForm) {
  const std::string comment = VorbisComment({"A=1", "", std::string("B=2\0hidden", 10), "C=3"});
  const TagBlocks blocks = ReadFileTags(Write("nul.flac", FlacFile(comment)));
  EXPECT_EQ(ListEntries(blocks.at(TagKind::Ogg)), (Entries{"A=1", "B=2", "C=3"}));
}

TEST_F(TagFiles, CommentBlocksWithSizesPastTheirEndAreLeftOut) {
  const std::string good = VorbisComment({"TITLE=x", "ARTIST=y"});
  struct Case {
    const char* name;
    std::string file;
  };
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

TEST_F(TagFiles, MissingOrUnreadableFilesGiveNoBlocks) {
  EXPECT_TRUE(ReadFileTags(dir_ + "/absent.mp3").empty());
  EXPECT_TRUE(ReadFileTags(dir_).empty());
  EXPECT_TRUE(ReadFileTags(Write("empty.mp3", "")).empty());
  EXPECT_TRUE(ReadFileTags(Write("tiny.mp3", "ID3")).empty());
}

// ---- damaged files ----

TEST_F(TagFiles, TruncatedFilesNeverGiveABlockTheWholeFileWouldNot) {
  for (const std::string& path : DamageFixtures()) {
    SCOPED_TRACE(path);
    const std::string file = test::ReadWholeFile(path);
    const TagBlocks whole = ReadFileTags(path);
    ASSERT_FALSE(whole.empty());
    const size_t step = std::max<size_t>(1, file.size() / 200);
    for (size_t length = 0; length < file.size(); length += (length < 300 ? 1 : step)) {
      const TagBlocks cut = ReadFileTags(Write("cut", file.substr(0, length)));
      for (const auto& [kind, block] : cut) {
        if (kind == TagKind::Id3v1) continue;  // the last 128 bytes of a cut file are others
        ASSERT_EQ(whole.count(kind), 1u) << "length " << length;
        EXPECT_EQ(block, whole.at(kind)) << "length " << length;
      }
      if (whole.count(TagKind::Id3v2) && length < whole.at(TagKind::Id3v2).size()) {
        EXPECT_EQ(cut.count(TagKind::Id3v2), 0u) << "length " << length;
      }
      ExpectWellFormed(cut, "cut at " + std::to_string(length));
    }
  }
}

TEST_F(TagFiles, RandomlyDamagedFilesGiveWellFormedBlocks) {
  std::mt19937 random(20261215);
  for (const std::string& path : DamageFixtures()) {
    SCOPED_TRACE(path);
    const std::string file = test::ReadWholeFile(path);
    // Damage lands mostly in the first few kilobytes, where the tags are.
    const size_t span = std::min<size_t>(file.size(), 4096);
    for (int round = 0; round < 300; ++round) {
      std::string damaged = file;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) {
        const size_t at = random() % (round % 4 == 0 ? file.size() : span);
        damaged[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
      }
      ExpectWellFormed(ReadFileTags(Write("damaged", damaged)), "round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace tb::audio
