// MIDI items and their SoundFont, loaded on a worker: the item waits without holding the UI
// thread, is told of when the load takes a while, plays once the font is there, and never plays
// when the user went elsewhere meanwhile or the program shut down. The test stands in for the
// event loop that receives the load's result; each test names a font file of its own, so each
// starts with a font not loaded yet.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "effects/played_stream.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/soundfont_load.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/transport.h"
#include "platform/audio/engine.h"
#include "posted_tasks.h"
#include "spoken_support.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

constexpr char kFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class MidiOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("midi-open");
    // Middle C for one second at 120 bpm, 480 ticks a quarter.
    const std::string track = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x87\x40\x80\x3C\x40", 12) +
                              std::string("\x00\xFF\x2F\x00", 4);
    tb::test::WriteWholeFile(folder_ + "/song.mid",
                             std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18) +
                                 std::string("\x00\x00\x00", 3) +
                                 static_cast<char>(track.size()) + track);
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", folder_ + "/tone.wav",
                                 "synth", "5", "sine", "440"}),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    SetConnectionPoster(ui_.Poster());
    // A file of its own: the font the last test loaded is loaded again.
    const std::string font = folder_ + "/font" + std::to_string(++fonts_) + ".sf2";
    tb::test::WriteWholeFile(font, tb::test::ReadWholeFile(kFont));
    SoundFont = Utf8ToWide(font);
    ReplacePlaylist({Item("song.mid"), Item("tone.wav")});
    g_muted = false;
    RepeatMode = 0;
    Shuffle = false;
    PlaybackRate = 1.0f;
    ASSERT_FALSE(SoundFontSettled());
  }
  void TearDown() override {
    ShutdownConnections();
    ShutdownSoundFontLoad();
    SetSoundFontMoment(std::chrono::milliseconds(400));
    SetConnectionPoster(nullptr);
    CloseCurrentAudio();
    audio::FreeEngine();
    SoundFont.clear();
  }

  static std::wstring Item(const char* name) { return Utf8ToWide(folder_ + "/" + name); }

  // Runs the UI thread's tasks until the font has been tried.
  void RunUntilLoaded() {
    EXPECT_TRUE(ui_.RunUntil([] { return !SoundFontLoading(); }, std::chrono::seconds(30)))
        << "the font did not load within 30 s";
  }

  static bool MidiPlays() {
    return PlayStream() != 0 && audio::GetActiveState(PlayStream()) == audio::ActiveState::Playing &&
           std::abs(GetTempoProcessor()->GetLength() - 1.0) < 0.01;
  }

  tb::test::PostedTasks ui_;
  static std::string folder_;
  static int fonts_;
};
std::string MidiOpen::folder_;
int MidiOpen::fonts_ = 0;

// The start loads the first item's font ahead; when the worker is done by the time the item
// opens, it plays at once, without waiting for the task the worker posted, which then changes
// nothing.
TEST_F(MidiOpen, AFontLoadedAheadPlaysTheItemAtOnce) {
  PrepareToOpen(Item("tone.wav"));
  EXPECT_FALSE(SoundFontLoading()) << "a load for an item that is no MIDI file";
  SetSoundFontMoment(std::chrono::seconds(60));
  PrepareToOpen(Item("song.mid"));
  EXPECT_TRUE(SoundFontLoading());
  ASSERT_TRUE(tb::test::WaitUntil([this] { return ui_.Waiting() != 0; }, std::chrono::seconds(30)))
      << "the worker posted nothing within 30 s";
  ASSERT_EQ(ui_.Waiting(), 1u);
  PlayIndex(0, true);
  EXPECT_TRUE(MidiPlays());
  EXPECT_FALSE(IsConnecting());
  EXPECT_TRUE(SoundFontSettled());
  ui_.RunUntil([this] { return ui_.Waiting() == 0; }, std::chrono::seconds(5));
  EXPECT_TRUE(MidiPlays());
  PlayIndex(1, true);
  PlayIndex(0, true);  // the font is still the one loaded
  EXPECT_TRUE(MidiPlays());
}

// A start busy making its window takes a load that ended meanwhile before the worker's task
// comes round; with nothing waiting, the load is left to that task.
TEST_F(MidiOpen, AStartTakesAFinishedLoadBeforeItsTaskComesRound) {
  SetSoundFontMoment(std::chrono::seconds(60));
  PrepareToOpen(Item("song.mid"));
  ASSERT_TRUE(tb::test::WaitUntil([this] { return ui_.Waiting() != 0; }, std::chrono::seconds(30)))
      << "the worker posted nothing within 30 s";
  SettleFinishedSoundFontLoad();
  EXPECT_TRUE(SoundFontLoading()) << "taken with no item waiting";
  ui_.RunUntil([this] { return ui_.Waiting() == 0; }, std::chrono::seconds(5));
  EXPECT_TRUE(SoundFontSettled());

  SoundFont = Utf8ToWide(folder_ + "/font-later.sf2");
  tb::test::WriteWholeFile(WideToPath(SoundFont), tb::test::ReadWholeFile(kFont));
  PlayIndex(0, true);
  ASSERT_TRUE(IsConnecting());
  ASSERT_TRUE(tb::test::WaitUntil([this] { return ui_.Waiting() != 0; }, std::chrono::seconds(30)))
      << "the worker posted nothing within 30 s";
  SettleFinishedSoundFontLoad();
  EXPECT_TRUE(MidiPlays());
  EXPECT_FALSE(IsConnecting());
  EXPECT_FALSE(SoundFontLoading());
  ui_.RunUntil([this] { return ui_.Waiting() == 0; }, std::chrono::seconds(5));
  EXPECT_TRUE(MidiPlays()) << "the posted task changed what plays";
}

// A start with no window yet gives the load a moment: the item plays as soon as the worker is
// done, with no task of the event loop run; a load still going at the bound is left to its task.
TEST_F(MidiOpen, AStartBeforeTheToolkitPlaysTheItemOnceItsFontComesWithinTheBound) {
  SetSoundFontMoment(std::chrono::seconds(60));
  PrepareToOpen(Item("song.mid"));
  PlayIndex(0, true);
  ASSERT_TRUE(IsConnecting());
  SettleSoundFontLoadWithin(std::chrono::seconds(30));
  EXPECT_TRUE(MidiPlays()) << "the font did not come within 30 s, or its item did not play";
  EXPECT_FALSE(SoundFontLoading());
  ui_.RunUntil([this] { return ui_.Waiting() == 0; }, std::chrono::seconds(5));
  EXPECT_TRUE(MidiPlays()) << "the posted task changed what plays";

  SoundFont = Utf8ToWide(folder_ + "/font-slow.sf2");
  tb::test::WriteWholeFile(WideToPath(SoundFont), tb::test::ReadWholeFile(kFont));
  PlayIndex(1, true);
  PlayIndex(0, true);
  SettleSoundFontLoadWithin(std::chrono::milliseconds(0));
  EXPECT_EQ(PlayStream(), 0u) << "played before its font was loaded";
  RunUntilLoaded();
  EXPECT_TRUE(MidiPlays());
}

TEST_F(MidiOpen, TheItemWaitsForItsFontWithoutHoldingTheUiThreadThenPlays) {
  SpokenTexts spoken;
  PlayIndex(1, true);
  ASSERT_NE(PlayStream(), 0u);
  PlayIndex(0, true);
  // Back at once, with the font still to come: the file before stopped, nothing plays yet.
  EXPECT_TRUE(SoundFontLoading());
  EXPECT_TRUE(IsConnecting());
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_EQ(CurrentIndex(), 0);
  spoken.Take();
  ToggleMute();  // a key is answered meanwhile
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Muted"});
  ToggleMute();

  RunUntilLoaded();
  EXPECT_TRUE(MidiPlays());
  EXPECT_FALSE(IsConnecting());
  EXPECT_EQ(CurrentIndex(), 0);

  // The font is loaded now: the next MIDI item opens at once.
  PlayIndex(1, true);
  PlayIndex(0, true);
  EXPECT_FALSE(SoundFontLoading());
  EXPECT_TRUE(MidiPlays());
}

TEST_F(MidiOpen, ALoadThatTakesAWhileIsToldOf) {
  SetSoundFontMoment(std::chrono::milliseconds(0));
  SpokenTexts spoken;
  PlayIndex(0, true);
  RunUntilLoaded();
  EXPECT_TRUE(MidiPlays());
  const std::vector<std::string> texts = spoken.Take();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "! Loading SoundFont");
}

// Stop, another item, or the same item opened again while the font loads: the load's end plays
// only what was asked last, once.
TEST_F(MidiOpen, AGivenUpWaitNeverPlays) {
  SetSoundFontMoment(std::chrono::milliseconds(0));
  SpokenTexts spoken;
  PlayIndex(0, true);
  Stop();
  EXPECT_FALSE(IsConnecting());
  RunUntilLoaded();
  EXPECT_EQ(PlayStream(), 0u) << "a stopped wait played";
  for (const std::string& text : spoken.Take()) EXPECT_NE(text, "! Loading SoundFont");

  SoundFont = Utf8ToWide(folder_ + "/font-other.sf2");
  tb::test::WriteWholeFile(WideToPath(SoundFont), tb::test::ReadWholeFile(kFont));
  PlayIndex(0, true);
  PlayIndex(1, true);  // a file opened meanwhile stays
  const audio::Handle file = PlayStream();
  ASSERT_NE(file, 0u);
  RunUntilLoaded();
  EXPECT_EQ(PlayStream(), file);
  EXPECT_EQ(CurrentIndex(), 1);
}

TEST_F(MidiOpen, TheSameItemAskedTwiceWhileLoadingOpensOnce) {
  int opened = 0;
  OpenItem(Item("song.mid"), [&](bool ok) { opened += ok ? 1 : 100; });
  OpenItem(Item("song.mid"), [&](bool ok) { opened += ok ? 1 : 100; });
  RunUntilLoaded();
  ui_.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(MidiPlays());
}

// A font that does not load is named as the reason a MIDI item fails, where the error alone would
// be unknown to the user; the playlist goes on to the next item.
TEST_F(MidiOpen, AFontThatDoesNotLoadIsNamedAsTheReason) {
  struct Case {
    const char* name;
    bool written;
  };
  for (const Case& c : {Case{"damaged été.sf2", true}, Case{"missing.sf2", false}}) {
    SCOPED_TRACE(c.name);
    const std::string font = folder_ + "/" + c.name;
    const std::string truncated("RIFF\x20\0\0\0sfbkLIST\x04\0\0\0INFO", 24);
    if (c.written) tb::test::WriteWholeFile(font, truncated);
    SoundFont = Utf8ToWide(font);
    PlayIndex(0, true);
    RunUntilLoaded();
    EXPECT_TRUE(ui_.RunUntil([] { return CurrentIndex() == 1; }, std::chrono::seconds(10)))
        << "still on item " << CurrentIndex() << " 10 s after the font was tried";
    const std::wstring reason =
        Utf8ToWide(std::string("The SoundFont could not be loaded: ") + c.name);
    EXPECT_NE(LastOpenFailure().find(reason), std::wstring::npos) << WideToUtf8(LastOpenFailure());
  }
}

// A shut-down in the middle of a load posts nothing and plays nothing; the next start of the
// services loads the font again.
TEST_F(MidiOpen, AShutDownDuringALoadLeavesNothingBehind) {
  PlayIndex(0, true);
  ASSERT_TRUE(SoundFontLoading());
  ShutdownConnections();
  ShutdownSoundFontLoad();
  EXPECT_FALSE(SoundFontLoading());
  EXPECT_FALSE(IsConnecting());
  ui_.RunUntil([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(ui_.Waiting(), 0u);
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_FALSE(SoundFontSettled());

  PlayIndex(0, true);
  RunUntilLoaded();
  EXPECT_TRUE(MidiPlays());
}

}  // namespace
