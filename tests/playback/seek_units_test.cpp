// The seek units: the table, stepping through the offered units with their announcements, and
// the arrow keys' rule on a real file played on the engine's "No sound" device.
#include "playback/seek_units.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "playback/chapters.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "platform/audio/engine.h"
#include "spoken_support.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// Clears every unit's flag, then sets only the listed ones. Each listed unit must be a valid index
// of SeekUnitEnabled.
void EnableOnly(std::initializer_list<int> units) {
  SeekUnitEnabled.fill(false);
  for (const int unit : units) SeekUnitEnabled[unit] = true;
}

class SeekUnits : public ::testing::Test {
 protected:
  // Resets every global these tests change. Only unit 1 (5 seconds) is offered, chapter seeking is
  // on and unit 1 is current. There are no chapters and the playlist is empty. Anything already
  // queued is discarded, so each test's first Take sees only its own speech.
  void SetUp() override {
    EnableOnly({1});
    ChapterSeek = true;
    CurrentSeek = 1;
    g_chapters.clear();
    ReplacePlaylist({});
    spoken_.Take();
  }

  SpokenTexts spoken_;
};

// Pins kSeekUnits row by row. Time rows hold seconds and track rows hold item counts, told apart
// only by isTracks, so {1, "1 second"} and {1, "1 track"} share an amount.
TEST_F(SeekUnits, TableRowsCarryAmountLabelCheckBoxAndKind) {
  const struct {
    double amount;
    const char* label;
    int checkbox;
    bool tracks;
  } expected[kSeekUnitRows] = {
      {1, "1 second", 510, false},     {5, "5 seconds", 511, false},
      {10, "10 seconds", 512, false},  {30, "30 seconds", 513, false},
      {60, "1 minute", 514, false},    {300, "5 minutes", 515, false},
      {600, "10 minutes", 516, false}, {1800, "30 minutes", 545, false},
      {3600, "1 hour", 546, false},    {1, "1 track", 517, true},
      {5, "5 tracks", 518, true},      {10, "10 tracks", 519, true},
  };
  for (int i = 0; i < kSeekUnitRows; ++i) {
    EXPECT_EQ(kSeekUnits[i].amount, expected[i].amount) << i;
    EXPECT_STREQ(kSeekUnits[i].label, expected[i].label) << i;
    EXPECT_EQ(kSeekUnits[i].checkboxId, expected[i].checkbox) << i;
    EXPECT_EQ(kSeekUnits[i].isTracks, expected[i].tracks) << i;
  }
}

// Table indices give the row's amount even for a track row (11 gives 10). Index 12, which is
// announced as "1 chapter" below, gives 5, and so do indices outside the table (-1, 13).
TEST_F(SeekUnits, SecondsOfTheCurrentUnitAndOfAnythingElse) {
  const struct {
    int unit;
    double seconds;
  } cases[] = {{0, 1}, {4, 60}, {8, 3600}, {11, 10}, {12, 5}, {-1, 5}, {13, 5}};
  for (const auto& c : cases) {
    CurrentSeek = c.unit;
    EXPECT_EQ(GetSeekSeconds(), c.seconds) << c.unit;
  }
}

// Stepping never wraps. At the last or first offered unit it stays put but still announces, with
// "! " because the announcement interrupts. Track units count as offered only with more than one
// item: the same {0, 4, 11} stops at 4 on one item and reaches 11 on two.
TEST_F(SeekUnits, CyclingStepsOverUnitsNotOfferedWithoutWrapping) {
  struct Step {
    int direction;
    int unit;
    const char* said;
  };
  struct Case {
    const char* name;
    std::vector<int> enabled;
    size_t playlistSize;
    int start;
    std::vector<Step> steps;
  };
  // From a unit that is not offered, the cases land on 4 going forward and 0 going back. From 40,
  // going back lands on the lone offered 3. With nothing usable offered, either way falls back to
  // unit 1.
  const Case cases[] = {
      {"only 5 seconds", {1}, 1, 1, {{+1, 1, "5 seconds"}, {-1, 1, "5 seconds"}}},
      {"tracks not offered on one item",
       {0, 4, 11},
       1,
       0,
       {{+1, 4, "1 minute"}, {+1, 4, "1 minute"}, {-1, 0, "1 second"}, {-1, 0, "1 second"}}},
      {"tracks offered on two items", {0, 4, 11}, 2, 4, {{+1, 11, "10 tracks"}, {+1, 11, "10 tracks"}}},
      {"current unit no longer offered", {0, 4, 11}, 1, 11, {{+1, 4, "1 minute"}}},
      {"current unit not offered, going back", {0, 4, 11}, 1, 11, {{-1, 0, "1 second"}}},
      {"nothing offered", {}, 1, 7, {{+1, 1, "5 seconds"}, {-1, 1, "5 seconds"}}},
      {"only a track unit on one item", {10}, 1, 10, {{+1, 1, "5 seconds"}}},
      {"a unit out of range", {3}, 1, 40, {{-1, 3, "30 seconds"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekUnitEnabled.fill(false);
    for (const int unit : c.enabled) SeekUnitEnabled[unit] = true;
    // Only the item count differs between cases; the path is not played here.
    ReplacePlaylist(ItemList(c.playlistSize, L"/nowhere/a.wav"));
    CurrentSeek = c.start;
    for (const Step& step : c.steps) {
      CycleSeekUnit(step.direction);
      EXPECT_EQ(CurrentSeek, step.unit);
      EXPECT_EQ(spoken_.Take(), std::vector<std::string>{std::string("! ") + step.said});
    }
  }
}

// The chapter unit is offered after every table unit, but only while ChapterSeek is on and
// g_chapters is not empty. Forward at it stays on it, as the second "! 1 chapter" shows.
TEST_F(SeekUnits, TheChapterUnitComesLastWhenTheItemHasChapters) {
  EnableOnly({0, 4, 11});
  ReplacePlaylist(ItemList(2, L"/nowhere/a.wav"));
  g_chapters = {{0, L"Intro"}, {60, L"Main"}, {120, L"End"}};
  CurrentSeek = 11;
  CycleSeekUnit(+1);
  EXPECT_EQ(CurrentSeek, kChapterSeekUnit);
  CycleSeekUnit(+1);
  EXPECT_EQ(CurrentSeek, kChapterSeekUnit);
  CycleSeekUnit(-1);
  EXPECT_EQ(CurrentSeek, 11);
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! 1 chapter", "! 1 chapter", "! 10 tracks"}));

  // With ChapterSeek off, 11 is again the last offered unit, so +1 stays there.
  ChapterSeek = false;
  CycleSeekUnit(+1);
  EXPECT_EQ(CurrentSeek, 11) << "not offered with ChapterSeek off";
  ChapterSeek = true;
  // Clearing the chapters while the chapter unit is current makes it unoffered. Going back from it
  // then lands on the first offered unit rather than on 11.
  g_chapters.clear();
  CurrentSeek = kChapterSeekUnit;
  CycleSeekUnit(-1);
  EXPECT_EQ(CurrentSeek, 0) << "the chapter unit went with the chapters: the first unit offered";
  // The two announcements above are left unchecked; only the units were asserted.
  spoken_.Take();
}

// Only indices the table or the chapter unit name are spoken, interrupting. Indices 13 and -1 say
// nothing.
TEST_F(SeekUnits, SpeakingTheCurrentUnit) {
  const struct {
    int unit;
    std::vector<std::string> said;
  } cases[] = {{0, {"! 1 second"}}, {9, {"! 1 track"}}, {12, {"! 1 chapter"}}, {13, {}}, {-1, {}}};
  for (const auto& c : cases) {
    CurrentSeek = c.unit;
    SpeakSeekUnit();
    EXPECT_EQ(spoken_.Take(), c.said) << c.unit;
  }
}

// The arrow keys on real items: a 180 s file, several times in the playlist for track moves.
class SeekRule : public SeekUnits {
 protected:
  // One 180 s, 8 kHz mono sine is made with sox for the whole suite. Each test replays it, so
  // seeks have room both ways and clamps at 0 and 180 can be seen.
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("seekrule");
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", folder_ + "/long.wav",
                                 "synth", "180", "sine", "440"}),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  // The base SetUp runs first so the globals are reset before the engine starts.
  void SetUp() override {
    SeekUnits::SetUp();
    ASSERT_TRUE(audio::InitEngine(0, 44100));
  }
  // Audio is closed and the playlist emptied while the engine still exists; the engine is freed
  // last.
  void TearDown() override {
    CloseCurrentAudio();
    ReplacePlaylist({});
    audio::FreeEngine();
  }

  static std::wstring Item() { return Utf8ToWide(folder_ + "/long.wav"); }

  static std::string folder_;
};
// Definition of the static path shared by SetUpTestSuite, Item and TearDownTestSuite.
std::string SeekRule::folder_;

// Time units move by their seconds, clamped to the file: +3600 from 20 gives 180, -30 gives 0. A
// track unit on one item falls to the first offered time unit in the table: 1 s forward gives 21,
// or 10 s back gives 10. Without any time unit nothing moves. Track moves clamp to the playlist: 3
// + 5 ends at index 7 of 8. An index outside the table seeks 5 s.
TEST_F(SeekRule, ArrowsMoveByTheCurrentUnit) {
  struct Case {
    const char* name;
    std::vector<int> enabled;
    int unit;
    size_t playlistSize;
    int direction;
    double position;  // expected after starting at 20 s of item 3 (or item 0 of one)
    int index;
  };
  const Case cases[] = {
      {"5 seconds forward", {1}, 1, 1, +1, 25, 0},
      {"5 seconds back", {1}, 1, 1, -1, 15, 0},
      {"1 hour held at the end", {8}, 8, 1, +1, 180, 0},
      {"30 seconds held at the start", {3}, 3, 1, -1, 0, 0},
      {"10 tracks on one item: first time unit", {0, 4, 11}, 11, 1, +1, 21, 0},
      {"1 track on one item, back: first time unit", {2, 9}, 9, 1, -1, 10, 0},
      {"track unit with no time unit: nothing", {9, 10}, 10, 1, +1, 20, 0},
      {"5 tracks forward", {10}, 10, 8, +1, 0, 7},
      {"1 track back", {9}, 9, 8, -1, 0, 2},
      {"chapter unit without chapters: nothing", {1}, 12, 1, +1, 20, 0},
      {"a unit out of range seeks 5 seconds", {}, 20, 1, +1, 25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekUnitEnabled.fill(false);
    for (const int unit : c.enabled) SeekUnitEnabled[unit] = true;
    ReplacePlaylist(ItemList(c.playlistSize, Item()));
    // Starting at item 3 of 8 leaves room for track moves both ways.
    const int start = c.playlistSize > 1 ? 3 : 0;
    PlayIndex(start, true);
    ASSERT_NE(PlayStream(), 0u);
    SeekTo(20);
    CurrentSeek = c.unit;
    SeekByCurrentUnit(c.direction);
    EXPECT_EQ(CurrentIndex(), c.index);
    // A move within the item is checked to 0.05 s. A move to another item only needs to start
    // within its first second.
    if (c.index == start) {
      EXPECT_NEAR(GetPlaybackPosition(), c.position, 0.05);
    } else {
      EXPECT_LT(GetPlaybackPosition(), 1.0) << "a new item starts at its beginning";
    }
  }
}

// Next skips a start less than half a second ahead: from 59.7, 60 is 0.3 s away, so it goes to
// 120, while from 59.4 it reaches 60. Previous goes to the current chapter's start from 4 s in
// (64) but to the chapter before from 2 s in (62). Before the first chapter's start it goes
// silently to 0.
TEST_F(SeekRule, ChapterJumpsAndWhatTheySay) {
  const std::vector<Chapter> three = {{0, L"Intro"}, {60, L"Main"}, {120, L"End"}};
  const std::vector<Chapter> late = {{10, L"Late"}, {50, L"Later"}};
  struct Case {
    const char* name;
    std::vector<Chapter> chapters;
    bool next;
    double from;
    double to;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"next skips a start not half a second ahead", three, true, 59.7, 120, {"! Chapter 3: End"}},
      {"next", three, true, 59.4, 60, {"! Chapter 2: Main"}},
      {"next after the last start does nothing", three, true, 130, 130, {}},
      {"previous: start of the current chapter", three, false, 64, 60, {"! Chapter 2: Main"}},
      {"previous: the chapter before", three, false, 62, 0, {"! Chapter 1: Intro"}},
      {"previous in the first chapter: the beginning", three, false, 2, 0, {"! Beginning"}},
      {"previous before the first chapter: silently to 0", late, false, 5, 0, {}},
  };
  ReplacePlaylist({Item()});
  PlayIndex(0, true);
  ASSERT_NE(PlayStream(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_chapters = c.chapters;
    SeekTo(c.from);
    // Clears whatever came before the jump, so only the jump's own announcement is compared.
    spoken_.Take();
    const bool jumped = c.next ? NextChapter() : PreviousChapter();
    // NextChapter reports true exactly when these cases announce a jump. PreviousChapter reports
    // true in every case, including the silent move to 0.
    EXPECT_EQ(jumped, c.next ? !c.said.empty() : true);
    EXPECT_NEAR(GetPlaybackPosition(), c.to, 0.05);
    EXPECT_EQ(spoken_.Take(), c.said);
  }

  // The arrows with the chapter unit.
  g_chapters = three;
  // From 30, +1 reaches Main at 60. Then -1 from exactly a chapter start goes to the chapter
  // before, Intro at 0.
  CurrentSeek = kChapterSeekUnit;
  SeekTo(30);
  SeekByCurrentUnit(+1);
  EXPECT_NEAR(GetPlaybackPosition(), 60, 0.05);
  SeekByCurrentUnit(-1);
  EXPECT_NEAR(GetPlaybackPosition(), 0, 0.05);
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! Chapter 2: Main", "! Chapter 1: Intro"}));

  // Without an audio item (a video plays, or nothing): no jump.
  CloseCurrentAudio();
  // Chapters are still set, yet with the audio closed neither jump happens and nothing is spoken.
  EXPECT_FALSE(NextChapter());
  EXPECT_FALSE(PreviousChapter());
  EXPECT_TRUE(spoken_.Take().empty());
}

}  // namespace
