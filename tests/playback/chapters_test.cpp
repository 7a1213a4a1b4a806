// Chapter lists from Vorbis comments, ID3v2 chapter frames and MP4 files, the external list of a
// podcast episode, and the chapter announcement.
#include "playback/chapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "tag_fixture_support.h"
#include "test_support.h"

namespace audio = tb::audio;
using audio::TagKind;
using tb::test::Id3v2Tag;
using tb::test::List;

namespace {

// One chapter as the tests expect it: the start in seconds and the title, compared as a wide
// string with the entry in g_chapters.
struct Expected {
  double start;
  const wchar_t* title;
};

// ASSERT on the size returns from this helper before the loop, so a list of the wrong length never
// indexes past either vector; the index is streamed so a failure names the chapter.
void ExpectChapters(const std::vector<Expected>& expected) {
  ASSERT_EQ(g_chapters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(g_chapters[i].start, expected[i].start) << i;
    EXPECT_EQ(g_chapters[i].title, expected[i].title) << i;
  }
}

// Most significant byte first, as ID3 stores its numbers: 120000 (0x1D4C0) becomes 00 01 D4 C0.
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A CHAP body: element id, start and end in ms, two unused offsets, then sub-frames.
std::string Chap(const std::string& element, uint32_t startMs, const std::string& subFrames) {
  // The end is one second after the start; the tests only check starts, so the end time is never
  // read back.
  return element + '\0' + Be32(startMs) + Be32(startMs + 1000) + Be32(0xFFFFFFFF) +
         Be32(0xFFFFFFFF) + subFrames;
}

std::string SubFrame(const std::string& id, const std::string& body) {
  // An ID3 frame header: four-byte id, four-byte size, two zero flag bytes. Bodies here stay under
  // 128 bytes, so the plain size reads the same in version 3 and in the synchsafe form of version
  // 4.
  return id + Be32(static_cast<uint32_t>(body.size())) + std::string(2, '\0') + body;
}

class Chapters : public ::testing::Test {
 protected:
  // Announcement switches to French, so SetUp sets English again before every test.
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    // Clearing the global list and the external flag keeps a list supplied by one test from
    // surviving into the next test's first Load.
    g_chapters.clear();
    g_externalChapters = false;
    spoken_.Start();
  }
  // The audio is closed before the engine that owns it is freed, and the playlist is emptied for
  // the next test.
  void TearDown() override {
    spoken_.Stop();
    CloseCurrentAudio();
    audio::FreeEngine();
    ReplacePlaylist({});
  }
  // Closing first means each call reads chapters from the fixture just opened, and a new load
  // replaces the list rather than adding to it.
  static void Load(const audio::TagBlocks& tags) {
    CloseCurrentAudio();
    tb::test::OpenTagFixture(tags);
    LoadChapters(TagStream());
  }
  tb::test::SpeechCatcher spoken_;
};

TEST_F(Chapters, VorbisCommentForms) {
  // Times read as h:m:s, m:s or seconds: 00:05:30.500 gives 330.5 and 1:30.25 gives 90.25. An
  // untitled chapter is named by its position among those accepted, so a numbering from CHAPTER000
  // yields First, Chapter 2, Chapter 3.
  const struct {
    const char* name;
    std::vector<std::string> comments;
    std::vector<Expected> chapters;
  } cases[] = {
      {"names and times",
       {"CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER002=00:05:30.500",
        "chapter002name=Main"},
       {{0, L"Intro"}, {330.5, L"Main"}}},
      {"seconds only", {"CHAPTER003=90"}, {{90, L"Chapter 3"}}},
      {"minutes and seconds", {"CHAPTER001=1:30.25"}, {{90.25, L"Chapter 1"}}},
      {"zero start only for the first", {"CHAPTER002=0:00", "CHAPTER001=0:00"}, {{0, L"Chapter 1"}}},
      {"numbering from zero keeps the first",
       {"CHAPTER000=00:00:00.000", "CHAPTER000NAME=First", "CHAPTER001=00:00:02.000",
        "CHAPTER002=5"},
       {{0, L"First"}, {2, L"Chapter 2"}, {5, L"Chapter 3"}}},
      {"zero start only for the first of a numbering from zero",
       {"CHAPTER000=10", "CHAPTER001=0"}, {{10, L"Chapter 1"}}},
      {"no number names no chapter", {"CHAPTER=10", "CHAPTERNAME=x"}, {}},
      {"unreadable time", {"CHAPTER001=soon", "CHAPTER004=nan", "CHAPTER005=inf"}, {{0, L"Chapter 1"}}},
      {"later entry wins", {"CHAPTER002=10", "CHAPTER002=20"}, {{20, L"Chapter 2"}}},
      {"sorted by start", {"CHAPTER001=0", "CHAPTER002=300", "CHAPTER010=100"},
       {{0, L"Chapter 1"}, {100, L"Chapter 10"}, {300, L"Chapter 2"}}},
      {"huge number", {"CHAPTER99999999999999999999999=5", "TITLE=x"}, {}},
      {"utf-8 name", {"CHAPTER001=0", "CHAPTER001NAME=\xC3\x89t\xC3\xA9"}, {{0, L"\u00C9t\u00E9"}}},
  };
  // Each case reloads, so an empty expectation proves nothing was left from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load({{TagKind::Ogg, List(c.comments)}});
    ExpectChapters(c.chapters);
  }
}

TEST_F(Chapters, Id3ChapterFramesSortedWithTheirTitles) {
  // The length 9 keeps the embedded NULs; the leading 1 is the encoding byte for UTF-16 with a
  // byte order mark, little-endian here and big-endian below.
  const std::string utf16le = std::string("\x01\xFF\xFE" "O\0n\0e\0", 9);
  const std::string utf16be = std::string("\x01\xFE\xFF\0T\0w\0o", 9);
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    Load({{TagKind::Id3v2,
           Id3v2Tag(version, {{"TIT2", std::string("\0Book", 5)},
                              {"CHAP", Chap("c3", 120000, SubFrame("TIT2", utf16be))},
                              {"CHAP", Chap("c1", 0, SubFrame("TPE1", std::string("\0x", 2)) +
                                                         SubFrame("TIT2", utf16le))},
                              {"CHAP", Chap("c2", 60000, "")}})}});
    // Sorted by start, but the untitled c2 is named Chapter 3 because it is the third chapter
    // frame in the tag. The TPE1 sub-frame before c1's title does not hide it.
    ExpectChapters({{0, L"One"}, {60, L"Chapter 3"}, {120, L"Two"}});
  }
}

TEST_F(Chapters, CorruptChapterFramesAreLeftOut) {
  // Encoding byte 0 followed by plain text.
  const std::string title = SubFrame("TIT2", std::string("\0Good", 5));
  // A sub-frame whose size runs past the chapter frame ends that frame's walk.
  std::string overlong = SubFrame("TIT2", std::string("\0Bad", 4));
  // Byte 7 is the last byte of the size field; 0x50 declares 80 body bytes where only 4 follow.
  overlong[7] = '\x50';
  // The first frame has no NUL ending its element id. The second has one but too few bytes after
  // it for the four 32-bit fields. The last has an unknown encoding byte, so it keeps its start
  // but loses its title.
  Load({{TagKind::Id3v2,
         Id3v2Tag(3, {{"CHAP", std::string("no-terminator")},
                      {"CHAP", std::string("short\0\0\0\0\x01", 10)},
                      {"CHAP", Chap("ok", 5000, title)},
                      {"CHAP", Chap("long", 7000, overlong)},
                      {"CHAP", Chap("enc", 9000, SubFrame("TIT2", std::string("\x07zz", 3)))}})}});
  // Chapter numbers count only accepted frames: the two rejected ones come first, so long is
  // Chapter 2 and enc is Chapter 3.
  ExpectChapters({{5, L"Good"}, {7, L"Chapter 2"}, {9, L"Chapter 3"}});

  // A frame whose size runs past the tag ends the walk; the chapters before it stay.
  std::string tag = Id3v2Tag(3, {{"CHAP", Chap("a", 1000, title)}, {"CHAP", Chap("b", 2000, title)}});
  // Searching from 14 starts past the first frame's id, so the match is the second chapter frame.
  const size_t second = tag.find("CHAP", 14);
  // The first size byte set to 0x7F declares a frame far longer than the whole tag.
  tag[second + 4] = '\x7F';
  Load({{TagKind::Id3v2, tag}});
  ExpectChapters({{1, L"Good"}});
}

TEST_F(Chapters, VorbisChaptersWinOverId3AndExternalListsSurviveOneLoad) {
  const audio::TagBlocks both = {
      {TagKind::Ogg, List({"CHAPTER001=0", "CHAPTER002=50"})},
      {TagKind::Id3v2, Id3v2Tag(3, {{"CHAP", Chap("x", 7000, "")}})}};
  // With both tag kinds present, the Vorbis comment chapters are used and the ID3 chapter at 7 s
  // is not.
  Load(both);
  ExpectChapters({{0, L"Chapter 1"}, {50, L"Chapter 2"}});

  // The supplied list is given out of order and comes back sorted by start.
  SetExternalChapters({{30, L"Later"}, {10, L"Episode start"}});
  EXPECT_TRUE(g_externalChapters);
  Load(both);  // the episode's own open keeps the supplied list
  ExpectChapters({{10, L"Episode start"}, {30, L"Later"}});
  // The flag is spent by one load, so the next open reads the tags again.
  EXPECT_FALSE(g_externalChapters);
  Load(both);
  ExpectChapters({{0, L"Chapter 1"}, {50, L"Chapter 2"}});

  // An empty supplied list clears the chapters and sets no flag.
  SetExternalChapters({});
  EXPECT_FALSE(g_externalChapters);
  EXPECT_TRUE(g_chapters.empty());
  LoadChapters(0);
  EXPECT_TRUE(g_chapters.empty());
}

// Announced numbers count from 1 and an empty title drops the colon. Index 2 is past the end and
// says nothing, since only three texts are caught.
TEST_F(Chapters, Announcement) {
  SetExternalChapters({{0, L"Intro"}, {60, L""}});
  SpeakChapter(0);
  SpeakChapter(1);
  SpeakChapter(2);
  SetLanguage("fr");
  SpeakChapter(0);
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! Chapter 1: Intro", "! Chapter 2",
                                                      "! Chapitre 1: Intro"}));
}

// Files with chapters written by ffmpeg, opened by the player.
TEST_F(Chapters, FilesWithChapters) {
  const std::string dir = tb::test::MakeTempDir("chapters");
  const std::string meta = dir + "/meta.txt";
  tb::test::WriteWholeFile(meta,
                           ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\n"
                           "title=First\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\n"
                           "title=Second\n");
  // ffmpeg writes chapter frames into MP3 and MP4 files and numbers the Vorbis comment chapters
  // of Opus files from CHAPTER000; other Vorbis comment chapters are written as plain comments.
  const std::vector<std::string> chapterFrames = {"-i", meta, "-map", "0", "-map_metadata", "1",
                                                  "-map_chapters", "1"};
  // Chapter 2 is written before chapter 1; the order the test expects comes from the start times.
  const std::vector<std::string> chapterComments = {
      "-metadata", "CHAPTER002=00:00:02.000", "-metadata", "CHAPTER002NAME=Second",
      "-metadata", "CHAPTER001=00:00:00.000", "-metadata", "CHAPTER001NAME=First"};
  const struct {
    const char* name;
    bool mapped;  // chapters from the metadata file, else written as comments
  } files[] = {{"book.ogg", false}, {"book.mp3", true},  {"book.m4a", true},  {"book.flac", false},
               {"book.opus", false}, {"mapped.opus", true}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = dir + "/" + file.name;
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=duration=4"};
    // Each file gets either the chapter frames mapped from the metadata file or the plain
    // comments, never both.
    for (const std::string& arg : file.mapped ? chapterFrames : chapterComments) {
      command.push_back(arg);
    }
    command.push_back(path);
    // ffmpeg must run and exit with 0; the test fails rather than skips when it cannot.
    ASSERT_EQ(tb::test::RunTool(command), 0);
    ReplacePlaylist({Utf8ToWide(path)});
    // Chapters are loaded by the open itself, with no LoadChapters call here.
    PlayIndex(0, false);
    ASSERT_NE(PlayStream(), 0u);
    ExpectChapters({{0, L"First"}, {2, L"Second"}});
  }
  tb::test::RemoveTree(dir);
}

}  // namespace
