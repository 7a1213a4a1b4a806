// Moving playback to another output: the item reopens at its position, paused or playing as it
// was, and with nothing open the switch only reopens the output.
#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "app/text_utils.h"
#include "playback/audio_output.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// The same rate serves both the playback and the capture engine.
constexpr int kRate = 44100;

// The first enabled device past "No sound", 0 when there is none.
int FirstRealDevice() {
  audio::DeviceInfo info;
  // Index 0 is skipped. The walk ends at the first index GetDeviceInfo refuses, and a disabled
  // device is passed over.
  for (int n = 1; audio::GetDeviceInfo(n, &info); ++n) {
    if (info.flags & audio::kDeviceEnabled) return n;
  }
  return 0;
}

class DeviceSwitch : public ::testing::Test {
 protected:
  // A 90-second tone leaves 30 s of play after the seek to 1:00, so a playing item cannot end
  // during a case.
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("device_switch");
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", folder_ + "/tone.flac",
                                 "synth", "90", "sine", "440"}),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    ReplacePlaylist({Utf8ToWide(folder_ + "/tone.flac")});
    RepeatMode = 0;
    Shuffle = false;
    // Rate 1 keeps the position after a switch close to the 60 s seeked to.
    PlaybackRate = 1.0f;
    PlaybackVolume = 1.0f;
  }
  void TearDown() override {
    CloseCurrentAudio();
    audio::FreeEngine();
    // AMissingDeviceFallsBackToTheDefaultAndPlaysOn sets this global, so it is reset after every
    // test.
    g_deviceIndex = -1;
  }

  // Opens the tone at 1:00, paused or playing.
  static void OpenAtOneMinute(bool playing) {
    PlayIndex(0, true);
    ASSERT_NE(PlayStream(), 0u);
    SeekTo(60);
    if (!playing) Pause();
    // The seek is checked before any switch, so a later failure can only come from the switch.
    ASSERT_NEAR(GetPlaybackPosition(), 60, 0.1);
  }

  static std::string folder_;
};
std::string DeviceSwitch::folder_;

TEST_F(DeviceSwitch, KeepsPositionAndPauseOrPlay) {
  // The device is found with a short-lived engine, freed because each case starts its own. With no
  // real device, realDevice is 0 and those cases switch to "No sound".
  const int realDevice = [] {
    EXPECT_TRUE(audio::InitEngine(0, kRate));
    const int device = FirstRealDevice();
    audio::FreeEngine();
    return device;
  }();
  const struct {
    bool fromCapture;  // else from "No sound"
    int target;
    bool playing;
  } cases[] = {{false, 0, false},
               {false, 0, true},
               {true, realDevice, false},
               {true, realDevice, true},
               {false, realDevice, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from capture " << c.fromCapture << ", to device "
                                    << c.target << ", playing " << c.playing);
    // Capture cases start from the capture engine, the others from the "No sound" output.
    ASSERT_TRUE(c.fromCapture ? audio::InitCaptureEngine(kRate) : audio::InitEngine(0, kRate));
    OpenAtOneMinute(c.playing);

    // The switch must reopen the same playlist item on the new output, so the index stays 0 and a
    // stream exists again.
    ASSERT_TRUE(SwitchDevice(c.target));
    EXPECT_EQ(audio::GetEngineDevice(), c.target);
    EXPECT_EQ(g_deviceIndex, c.target);
    EXPECT_EQ(CurrentIndex(), 0);
    ASSERT_NE(PlayStream(), 0u);
    const double position = GetPlaybackPosition();
    if (c.playing) {
      EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
      EXPECT_GE(position, 59.9);
      EXPECT_LT(position, 70.0);  // only a guard: playing moves on from 1:00
    } else {
      EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Paused);
      EXPECT_NEAR(position, 60, 0.1);
    }
    // Each case frees what it opened so the next Init starts from nothing.
    CloseCurrentAudio();
    audio::FreeEngine();
  }
}

TEST_F(DeviceSwitch, WithNothingOpenOnlyReopensTheOutput) {
  ASSERT_TRUE(audio::InitEngine(0, kRate));
  ASSERT_TRUE(SwitchDevice(0));
  EXPECT_EQ(audio::GetEngineDevice(), 0);
  // With nothing open before the switch, nothing is opened by it: no stream, and no current item
  // (-1).
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_EQ(CurrentIndex(), -1);
}

TEST_F(DeviceSwitch, AMissingDeviceFallsBackToTheDefaultAndPlaysOn) {
  ASSERT_TRUE(audio::InitEngine(0, kRate));
  g_deviceIndex = 0;
  OpenAtOneMinute(true);
  // Device 999 does not exist, so the switch fails and both the setting and the engine fall back
  // to -1, the default.
  EXPECT_FALSE(SwitchDevice(999));
  EXPECT_EQ(g_deviceIndex, -1);
  EXPECT_EQ(audio::GetEngineDevice(), -1);
  ASSERT_NE(PlayStream(), 0u) << "what played is not lost";
  EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
  EXPECT_GE(GetPlaybackPosition(), 59.9);
  CloseCurrentAudio();
  audio::FreeEngine();
}

}  // namespace
