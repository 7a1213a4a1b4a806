// The launcher's early SoundFont load and its taking by the program. The load is begun once per
// process, and CTest runs each test in a process of its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/midi/synth.h"

namespace tb::midi {
namespace {

constexpr char kFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The synthesizer taken plays: the font's piano sounds within a few blocks of a note.
bool Sounds(const Synth& taken) {
  fluid_synth_noteon(taken.synth, 0, 60, 100);
  float left[512], right[512];
  for (int block = 0; block < 20; ++block) {
    fluid_synth_write_float(taken.synth, 512, left, 0, 1, right, 0, 1);
    for (float sample : left) {
      if (sample != 0.0f) return true;
    }
  }
  return false;
}

TEST(EarlyFont, TheProgramTakesItOnceForTheSameFileAndLimit) {
  StartEarlyFontLoad(kFont, 96);
  StartEarlyFontLoad("/nowhere/else.sf2", 96);  // once begun, later calls do nothing
  Synth taken;
  int id = FLUID_FAILED;
  ASSERT_TRUE(TakeEarlyFont(kFont, 96, &taken, &id));
  EXPECT_NE(id, FLUID_FAILED);
  EXPECT_EQ(fluid_synth_get_polyphony(taken.synth), 96);
  EXPECT_TRUE(Sounds(taken));
  Synth again;
  EXPECT_FALSE(TakeEarlyFont(kFont, 96, &again, &id));
  EXPECT_EQ(again.synth, nullptr);
  taken.Free();
}

TEST(EarlyFont, AnotherFileOrLimitIsNotTakenAndEndsTheLoad) {
  StartEarlyFontLoad(kFont, 96);
  Synth taken;
  int id = FLUID_FAILED;
  EXPECT_FALSE(TakeEarlyFont(kFont, 128, &taken, &id));
  EXPECT_EQ(taken.synth, nullptr);
  // The load is given up: the program reads the font itself from now on.
  EXPECT_FALSE(TakeEarlyFont(kFont, 96, &taken, &id));
  EXPECT_EQ(taken.synth, nullptr);
}

TEST(EarlyFont, AFontThatDoesNotLoadIsNotTaken) {
  StartEarlyFontLoad("/nowhere/none.sf2", 96);
  Synth taken;
  int id = 0;
  EXPECT_FALSE(TakeEarlyFont("/nowhere/none.sf2", 96, &taken, &id));
  EXPECT_EQ(taken.synth, nullptr);
}

TEST(EarlyFont, NothingIsTakenWithoutALoadOrATaker) {
  Synth taken;
  int id = 0;
  EXPECT_FALSE(TakeEarlyFont(kFont, 96, &taken, &id));
  EXPECT_FALSE(TakeInstalledEarlyFont(kFont, 96, &taken, &id));
  InstallEarlyFontTaker(TakeEarlyFont);
  StartEarlyFontLoad(kFont, 96);
  EXPECT_TRUE(TakeInstalledEarlyFont(kFont, 96, &taken, &id));
  taken.Free();
  InstallEarlyFontTaker(nullptr);
}

TEST(MidiFileName, ByItsLastExtensionInAnyCase) {
  const struct {
    const char* path;
    bool midi;
  } cases[] = {
      {"/music/song.mid", true},       {"/music/SONG.MIDI", true},  {"karaoke.Kar", true},
      {"/music/été/chanson.rmi", true}, {"song.mid.flac", false},    {"song.midx", false},
      {"/music/mid", false},            {"", false},                 {".mid", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMidiFileName(c.path), c.midi) << c.path;
}

}  // namespace
}  // namespace tb::midi
