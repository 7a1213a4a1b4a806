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

TEST(CueSheet, TextsWithoutTracksAreNoSheet) {
  EXPECT_FALSE(ParseCueSheet(""));
  EXPECT_FALSE(ParseCueSheet("FILE \"a.bin\" BINARY\nREM TRACK 01 AUDIO\n"));
  EXPECT_FALSE(ParseCueSheet(std::string(100, '\0')));
  EXPECT_FALSE(ReadCueSheet("/nonexistent/disc.cue"));
}

}  // namespace
}  // namespace tb::audio
