// CUE sheet reading: the commands the player needs, the encodings sheets are found in, and the
// malformed lines a sheet from elsewhere may hold.
#include "platform/audio/cue_sheet.h"

#include <gtest/gtest.h>

namespace tb::audio {
namespace {

TEST(CueSheet, TracksTitlesAndFiles) {
  const std::optional<CueSheet> sheet = ParseCueSheet(
      "\xEF\xBB\xBFREM GENRE Rock\r\n"
      "PERFORMER \"The Band\"\r\n"
      "title Disc\r\n"
      "FILE \"My Disc (1).bin\" binary\r\n"
      "  TRACK 01 AUDIO\r\n"
      "    TITLE \"Caf\xC3\xA9 \xE6\x97\xA5\"\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  TRACK 02 MODE1/2352\r\n"
      "  TRACK 3 AUDIO\n"
      "    PERFORMER \"Guest\n"  // no closing quote: the rest of the line
      "  TRACK xx AUDIO\n"       // no number: left out
      "  TRACK 123 AUDIO\n");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->performer, "The Band");
  EXPECT_EQ(sheet->title, "Disc");
  ASSERT_EQ(sheet->files.size(), 1u);
  EXPECT_EQ(sheet->files[0].name, "My Disc (1).bin");
  EXPECT_EQ(sheet->files[0].type, "BINARY");
  ASSERT_EQ(sheet->tracks.size(), 3u);
  EXPECT_EQ(sheet->tracks[0].number, 1);
  EXPECT_TRUE(sheet->tracks[0].audio);
  EXPECT_EQ(sheet->tracks[0].title, "Caf\xC3\xA9 \xE6\x97\xA5");
  EXPECT_FALSE(sheet->tracks[1].audio);
  EXPECT_EQ(sheet->tracks[2].number, 3);
  EXPECT_EQ(sheet->tracks[2].performer, "Guest");
}

TEST(CueSheet, ASheetThatIsNotUtf8IsLatin1) {
  const std::optional<CueSheet> sheet =
      ParseCueSheet("TITLE \"Caf\xE9\"\nFILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTITLE \"\xC0 toi\"\n");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title, "Caf\xC3\xA9");
  EXPECT_EQ(sheet->tracks[0].title, "\xC3\x80 toi");
}

// Each track starts at its INDEX 01, in the file that is current there: a pregap (INDEX 00) in
// the previous file does not move it, and a time that is not mm:ss:ff leaves it without a start.
TEST(CueSheet, TracksStartAtTheirFirstIndexInTheirFile) {
  const std::optional<CueSheet> sheet = ParseCueSheet(
      "FILE \"one.flac\" WAVE\n"
      "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 00 03:10:00\n"
      "FILE \"two.flac\" WAVE\n"
      "    INDEX 01 00:00:00\n"
      "  TRACK 03 AUDIO\n    INDEX 01 120:02:74\n"
      "  TRACK 04 AUDIO\n    INDEX 01 00:60:00\n"
      "  TRACK 05 AUDIO\n    INDEX 01 00:01:75\n"
      "  TRACK 06 AUDIO\n    INDEX 01 1:2\n"
      "  TRACK 07 AUDIO\n    index 1 00:00:01\n");
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->tracks.size(), 7u);
  const struct {
    int file;
    int64_t start;
  } want[] = {{0, 0}, {1, 0}, {1, (120 * 60 + 2) * 75 + 74}, {-1, -1}, {-1, -1}, {-1, -1}, {1, 1}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(sheet->tracks[i].file, want[i].file);
    EXPECT_EQ(sheet->tracks[i].start, want[i].start);
  }
  EXPECT_TRUE(sheet->files[0].latin1Name.empty());
  // A Latin-1 sheet keeps the name's bytes and offers them read as Latin-1 too.
  const std::optional<CueSheet> latin = ParseCueSheet("FILE \"Caf\xE9.flac\" WAVE\nTRACK 01 AUDIO\n");
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->files[0].name, "Caf\xE9.flac");
  EXPECT_EQ(latin->files[0].latin1Name, "Caf\xC3\xA9.flac");
}

TEST(CueSheet, TextsWithoutTracksAreNoSheet) {
  EXPECT_FALSE(ParseCueSheet(""));
  EXPECT_FALSE(ParseCueSheet("FILE \"a.bin\" BINARY\nREM TRACK 01 AUDIO\n"));
  EXPECT_FALSE(ParseCueSheet(std::string(100, '\0')));
  EXPECT_FALSE(ReadCueSheet("/nonexistent/disc.cue"));
}

}  // namespace
}  // namespace tb::audio
