// Files above the rates the tempo processors take (DSD, PCM at 352.8 and 384 kHz) play through
// every algorithm, at the rate the file source delivers them; a source of a rate SoundTouch
// refuses is refused, not a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "playback/tempo/tempo_processor.h"
#include "platform/audio/capture.h"
#include "platform/audio/tempo_source.h"
#include "dsd_fixture.h"
#include "test_support.h"

using namespace tb::audio;

namespace {

constexpr int kOutputRate = 44100;
constexpr double kToneHz = 1000;

// The left channel's frequency from its upward zero crossings.
double FrequencyOf(const std::vector<float>& stereo) {
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < stereo.size() / 2; ++i) {
    if (stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  return crossings < 2 ? 0 : double(crossings - 1) * kOutputRate / double(last - first);
}

// A silent source of any rate, for rates no file gives.
class SilentSource final : public Source {
 public:
  explicit SilentSource(int rate) : rate_(rate) {}
  int SampleRate() const override { return rate_; }
  int Channels() const override { return 2; }
  int64_t Read(float* out, int64_t frames) override {
    std::fill(out, out + frames * 2, 0.0f);
    position_ += frames;
    return frames;
  }
  bool Ended() const override { return false; }
  int64_t LengthFrames() const override { return -1; }
  int64_t PositionFrames() const override { return position_; }
  bool Seek(int64_t frame) override {
    position_ = frame;
    return true;
  }

 private:
  const int rate_;
  int64_t position_ = 0;
};

class HighRates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("high-rates");
    tb::test::WriteWholeFile(folder_ + "/tone.dsf", tb::test::DsfFile(1.5, kToneHz));
    for (const char* rate : {"352800", "384000"}) {
      ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", rate, "-b", "24", "-c", "2",
                                   folder_ + "/tone" + rate + ".wav", "synth", "1.5", "sine",
                                   "1000", "vol", "0.5"}),
                0);
    }
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }
  void SetUp() override { ASSERT_TRUE(InitCaptureEngine(kOutputRate)); }
  void TearDown() override {
    ReleaseTempoProcessor();
    FreeEngine();
  }

  static std::string folder_;
};
std::string HighRates::folder_;

TEST_F(HighRates, EveryAlgorithmPlaysThem) {
  const struct {
    const char* file;
    int deliveredRate;
  } files[] = {{"tone.dsf", 176400}, {"tone352800.wav", 176400}, {"tone384000.wav", 192000}};
  for (const auto& f : files) {
    for (const int algorithm : {kTempoSoundTouch, kTempoSpeedy, kTempoSpectral}) {
      SCOPED_TRACE(std::string(f.file) + " algorithm " + std::to_string(algorithm));
      const Handle source = CreateFileStream(folder_ + "/" + f.file, kStreamDecode | kSampleFloat);
      ASSERT_NE(source, 0u) << int(LastError());
      ChannelInfo info;
      ASSERT_TRUE(GetChannelInfo(source, &info));
      EXPECT_EQ(info.frequency, f.deliveredRate);
      ReleaseTempoProcessor();
      SetTempoAlgorithm(algorithm);
      TempoProcessor* processor = GetTempoProcessor();
      processor->SetTempo(20);
      const Handle output = processor->Attach(source, float(info.frequency), {});
      ASSERT_NE(output, 0u);
      EXPECT_NEAR(processor->GetLength(), 1.5, 0.01);
      ASSERT_TRUE(Play(output, false));
      std::vector<float> heard, block(2 * 512);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (heard.size() < 2 * size_t(kOutputRate) / 2 &&
             std::chrono::steady_clock::now() < deadline) {
        if (BufferedFrames(output) < 512) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        CaptureRender(block.data(), 512);
        heard.insert(heard.end(), block.begin(), block.end());
      }
      ASSERT_GE(heard.size(), 2u * kOutputRate / 4);
      // The tempo changes the speed, not the pitch; the start is the processor's ramp-up.
      const std::vector<float> steady(heard.begin() + kOutputRate / 5, heard.end());
      EXPECT_NEAR(FrequencyOf(steady), kToneHz, 20);
      ReleaseTempoProcessor();
      if (algorithm != kTempoSoundTouch) FreeStream(source);
    }
  }
}

// A source above what SoundTouch takes: its tempo stream is refused and the source is left to
// the caller, untouched. The block processors take it or refuse it, without a crash.
TEST_F(HighRates, ARateSoundTouchRefusesIsRefused) {
  const int rate = kMaxTempoRate * 2;
  for (const int algorithm : {kTempoSoundTouch, kTempoSpeedy, kTempoSpectral}) {
    SCOPED_TRACE(algorithm);
    const Handle source =
        CreateSourceStream(std::make_unique<SilentSource>(rate), kStreamDecode | kSampleFloat);
    ASSERT_NE(source, 0u);
    std::unique_ptr<TempoProcessor> processor(CreateTempoProcessor(algorithm));
    const Handle output = processor->Attach(source, float(rate), {});
    if (algorithm == kTempoSoundTouch) {
      EXPECT_EQ(output, 0u);
      EXPECT_FALSE(processor->IsReady());
    }
    processor.reset();
    std::vector<float> block(2 * 256);
    EXPECT_EQ(GetData(source, block.data(), uint32_t(block.size() * 4)), int64_t(block.size() * 4));
    EXPECT_TRUE(FreeStream(source));
  }
}

}  // namespace
