// What is heard, frame by frame, on the capture output (the test decides when output time
// passes): the mix at unit and reduced volume, mono and stereo, the Frequency attribute's
// resampling, the position as heard, pause, the seek that drops the buffer, and the end sync
// that waits for the last frame to be heard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"

namespace tb::audio {
namespace {

using test::WaitBuffered;

constexpr int kRate = 44100;
using Clock = std::chrono::steady_clock;

std::vector<float> Render(int frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  EXPECT_EQ(CaptureRender(out.data(), frames), frames);
  return out;
}

float Value(int64_t frame, int channel) { return test::SineSource::Value(kRate, 440, frame, channel); }

class EngineMixing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitCaptureEngine(kRate)); }
  void TearDown() override { FreeEngine(); }

  Handle PlaySine(int channels, int64_t frames) {
    const Handle h = CreateSourceStream(
        std::make_unique<test::SineSource>(kRate, channels, frames), 0);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(Play(h, false));
    return h;
  }
};

TEST_F(EngineMixing, MonoAndStereoAtUnitAndReducedVolume) {
  for (const int channels : {1, 2}) {
    const Handle h = PlaySine(channels, kRate * 2);
    ASSERT_TRUE(WaitBuffered(h, 4096));
    std::vector<float> out = Render(2048);
    for (int i = 0; i < 2048; ++i) {
      ASSERT_FLOAT_EQ(out[2 * i], Value(i, 0)) << channels;
      ASSERT_FLOAT_EQ(out[2 * i + 1], Value(i, channels == 1 ? 0 : 1)) << channels;
    }
    EXPECT_EQ(GetPosition(h), 2048 * 4 * channels);
    ASSERT_TRUE(SetAttribute(h, Attribute::Volume, 0.5f));
    Render(1024);  // the gain glides to its new value over one block
    ASSERT_TRUE(WaitBuffered(h, 1024));
    out = Render(1024);
    for (int i = 0; i < 1024; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.5f * Value(3072 + i, 0));
    EXPECT_EQ(GetPosition(h), 4096 * 4 * channels);
    ASSERT_TRUE(FreeStream(h));
  }
}

TEST_F(EngineMixing, VolumeSetBeforePlayHoldsFromTheFirstFrame) {
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, kRate), 0);
  ASSERT_TRUE(SetAttribute(h, Attribute::Volume, 0.0f));
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(WaitBuffered(h, 4096));
  for (float v : Render(1024)) ASSERT_EQ(v, 0.0f);
  // Resuming after a pause starts at the volume set meanwhile, without a glide.
  ASSERT_TRUE(Pause(h));
  ASSERT_TRUE(SetAttribute(h, Attribute::Volume, 0.25f));
  ASSERT_TRUE(Play(h, false));
  const std::vector<float> out = Render(256);
  for (int i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.25f * Value(1024 + i, 0));
}

TEST_F(EngineMixing, FrequencyChangesSpeedAndPitchTogether) {
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 1, kRate * 2), 0);
  ASSERT_TRUE(SetAttribute(h, Attribute::Frequency, 2.0f * kRate));
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(WaitBuffered(h, 4096));
  const std::vector<float> out = Render(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(out[2 * i], Value(2 * i, 0));
  EXPECT_EQ(GetPosition(h), 2000 * 4);
  // A rate between frames interpolates: a 0.75 x rate stays close to the sine it resamples.
  ASSERT_TRUE(SetAttribute(h, Attribute::Frequency, 0.75f * kRate));
  ASSERT_TRUE(WaitBuffered(h, 2048));
  const std::vector<float> slow = Render(800);
  for (int i = 0; i < 800; ++i) {
    const double at = 2000 + 0.75 * i;
    const double expected = 0.5 * std::sin(2.0 * M_PI * 440 * at / kRate);
    ASSERT_NEAR(slow[2 * i], expected, 1e-3) << i;
  }
  EXPECT_EQ(GetPosition(h), 2600 * 4);
}

TEST_F(EngineMixing, PauseRendersSilenceAndKeepsThePosition) {
  const Handle h = PlaySine(2, kRate);
  ASSERT_TRUE(WaitBuffered(h, 4096));
  Render(1000);
  ASSERT_TRUE(Pause(h));
  const std::vector<float> silent = Render(1000);
  for (float v : silent) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(GetPosition(h), 1000 * 8);
  ASSERT_TRUE(Play(h, false));
  const std::vector<float> out = Render(500);
  for (int i = 0; i < 500; ++i) ASSERT_FLOAT_EQ(out[2 * i], Value(1000 + i, 0));
  EXPECT_EQ(GetPosition(h), 1500 * 8);
}

TEST_F(EngineMixing, SeekDropsWhatWasBuffered) {
  const Handle h = PlaySine(2, kRate * 2);
  ASSERT_TRUE(WaitBuffered(h, 4096));
  Render(500);
  ASSERT_TRUE(SetPosition(h, 20000 * 8, kPosByte));
  EXPECT_EQ(GetPosition(h), 20000 * 8);
  ASSERT_TRUE(WaitBuffered(h, 1000));
  const std::vector<float> out = Render(100);
  for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[2 * i], Value(20000 + i, 0));
  EXPECT_EQ(GetPosition(h), 20100 * 8);
}

void CountEnd(Handle, Handle, uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

TEST_F(EngineMixing, EndSyncWaitsForTheLastFrameToBeHeard) {
  std::atomic<int> ends{0};
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, 3000), 0);
  ASSERT_NE(AddSync(h, 2, 0, CountEnd, &ends), 0u);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(WaitBuffered(h, 3000));  // decoded to the end, nothing heard yet
  Render(2999);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(ends.load(), 0);
  EXPECT_EQ(GetActiveState(h), ActiveState::Playing);
  EXPECT_EQ(GetPosition(h), 2999 * 8);
  Render(100);
  EXPECT_TRUE(tb::test::WaitUntil([&] { return ends.load() > 0; }));
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_EQ(GetPosition(h), 3000 * 8);
  Render(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(ends.load(), 1);
  // Played again after its end, it starts over and ends (and says so) once more.
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(WaitBuffered(h, 3000));
  const std::vector<float> again = Render(4000);
  EXPECT_FLOAT_EQ(again[2], Value(1, 0));
  EXPECT_TRUE(tb::test::WaitUntil([&] { return ends.load() > 1; }));
  EXPECT_EQ(ends.load(), 2);
}

TEST_F(EngineMixing, TwoStreamsAddUp) {
  const Handle a = PlaySine(1, kRate);
  const Handle b = PlaySine(1, kRate);
  ASSERT_TRUE(WaitBuffered(a, 2048));
  ASSERT_TRUE(WaitBuffered(b, 2048));
  const std::vector<float> out = Render(1024);
  for (int i = 0; i < 1024; ++i) ASSERT_FLOAT_EQ(out[2 * i], 2.0f * Value(i, 0));
}

}  // namespace
}  // namespace tb::audio

namespace tb::audio {
namespace {

// Through the tempo stream at +100 %, a second of source is heard in half a second, and the
// position follows the source's timeline at twice the output's pace.
TEST_F(EngineMixing, TempoStreamPositionFollowsTheSourceTimeline) {
  std::atomic<int> ends{0};
  const Handle source = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, kRate),
                                           kStreamDecode);
  const Handle tempo = CreateTempoStream(source, kFreeSource);
  ASSERT_NE(tempo, 0u);
  ASSERT_TRUE(SetAttribute(tempo, Attribute::Tempo, 100.0f));
  ASSERT_NE(AddSync(tempo, 2, 0, CountEnd, &ends), 0u);
  ASSERT_TRUE(Play(tempo, false));
  int64_t rendered = 0;
  int64_t lastSound = 0;  // output frames up to the last one with sound in it
  bool checkedMiddle = false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (ends.load() == 0 && Clock::now() < deadline) {
    if (BufferedFrames(tempo) >= 512 || GetActiveState(tempo) != ActiveState::Playing ||
        rendered > kRate / 2 - 4096) {
      const std::vector<float> out = Render(512);
      for (int i = 0; i < 512; ++i) {
        if (out[2 * i] != 0.0f) lastSound = rendered + i + 1;
      }
      rendered += 512;
    }
    if (!checkedMiddle && rendered >= kRate / 4) {
      checkedMiddle = true;
      const double heard = BytesToSeconds(tempo, GetPosition(tempo));
      EXPECT_NEAR(heard, 2.0 * rendered / kRate, 0.05);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(ends.load(), 1);
  EXPECT_NEAR(static_cast<double>(lastSound) / kRate, 0.5, 0.02);
  EXPECT_EQ(GetPosition(tempo), GetLength(tempo));
}

TEST_F(EngineMixing, LogarithmicVolumeCurve) {
  ASSERT_TRUE(SetConfig(ConfigId::VolumeCurve, 1));
  const Handle h = PlaySine(1, kRate);
  ASSERT_TRUE(SetAttribute(h, Attribute::Volume, 0.5f));  // 20 dB down
  ASSERT_TRUE(WaitBuffered(h, 4096));
  Render(1024);
  const std::vector<float> out = Render(1024);
  for (int i = 0; i < 1024; ++i) ASSERT_NEAR(out[2 * i], 0.1f * Value(1024 + i, 0), 1e-6);
  SetConfig(ConfigId::VolumeCurve, 0);
}

}  // namespace
}  // namespace tb::audio
