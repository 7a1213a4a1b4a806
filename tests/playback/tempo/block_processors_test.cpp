// The Speedy and Spectral tempo processors: the output their stream procedures give for a block
// of source, the tempo and pitch heard, the end of a source (the last block heard), seeking,
// attach failures that leave the source to the caller, and a whole file played through the
// engine on the capture output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/capture.h"
#include "playback/tempo/spectral_processor.h"
#include "playback/tempo/speedy_processor.h"
#include "playback/tempo/tempo_processor.h"
#include "test_support.h"

using namespace tb::audio;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
using Clock = std::chrono::steady_clock;

StreamProc ProcOf(int type) {
  return type == kTempoSpeedy ? &SpeedyProcessor::StreamProc : &SpectralProcessor::StreamProc;
}

const char* NameOf(int type) { return type == kTempoSpeedy ? "Speedy" : "Spectral"; }

struct Call {
  std::vector<float> samples;
  uint32_t result = 0;
  bool Ended() const { return (result & kStreamProcEnd) != 0; }
  uint32_t Bytes() const { return result & ~kStreamProcEnd; }
};

// One call of a processor's stream procedure for `frames` frames.
Call Pull(int type, TempoProcessor& processor, int frames, int channels = kChannels) {
  Call call;
  call.samples.assign(static_cast<size_t>(frames) * channels, -7.0f);
  call.result = ProcOf(type)(0, call.samples.data(),
                             static_cast<uint32_t>(call.samples.size() * 4), &processor);
  call.samples.resize(call.Bytes() / 4);
  return call;
}

// Everything the procedure gives until it ends (bounded).
std::vector<float> PullToEnd(int type, TempoProcessor& processor, int channels = kChannels) {
  std::vector<float> out;
  for (int i = 0; i < 2000; ++i) {
    const Call call = Pull(type, processor, 4096, channels);
    out.insert(out.end(), call.samples.begin(), call.samples.end());
    if (call.Ended()) return out;
  }
  ADD_FAILURE() << "the stream never ended";
  return out;
}

double Rms(const std::vector<float>& samples, double fromSec, double toSec) {
  const size_t from = static_cast<size_t>(fromSec * kRate) * kChannels;
  const size_t to = std::min(samples.size(), static_cast<size_t>(toSec * kRate) * kChannels);
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

// Frames up to and including the last one above the noise floor.
double HeardSeconds(const std::vector<float>& samples, int channels = kChannels) {
  for (size_t i = samples.size(); i-- > 0;) {
    if (std::fabs(samples[i]) > 0.01f) return double(i / channels + 1) / kRate;
  }
  return 0;
}

// The left channel's frequency between two times, from its upward zero crossings.
double FrequencyOf(const std::vector<float>& samples, double fromSec, double toSec,
                   int channels = kChannels) {
  const size_t from = static_cast<size_t>(fromSec * kRate);
  const size_t to = std::min(samples.size() / channels, static_cast<size_t>(toSec * kRate));
  size_t first = 0, last = 0;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : double(crossings - 1) * kRate / double(last - first);
}

class BlockProcessors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("block-tempo");
    const auto sox = [](const std::vector<std::string>& effect, const std::string& path) {
      std::vector<std::string> argv = {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path};
      argv.insert(argv.end(), effect.begin(), effect.end());
      return tb::test::RunTool(argv);
    };
    ASSERT_EQ(sox({"synth", "2", "sine", "440", "vol", "0.5"}, Path("tone2.wav")), 0);
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16",
                                 Path("tone2m.wav"), "synth", "2", "sine", "440", "vol", "0.5"}),
              0);
    ASSERT_EQ(sox({"synth", "0.5", "sine", "440", "vol", "0.5"}, Path("tone05.wav")), 0);
    // A second of silence, then a tenth of a second of tone: the end of the source.
    ASSERT_EQ(sox({"synth", "0.1", "sine", "880", "vol", "0.5", "pad", "1", "0"},
                  Path("tail.wav")),
              0);
    // A second of tone, then a second of silence.
    ASSERT_EQ(sox({"synth", "1", "sine", "440", "vol", "0.5", "pad", "0", "1"},
                  Path("half.wav")),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }
  static std::string Path(const std::string& name) { return folder_ + "/" + name; }

  void SetUp() override {
    ASSERT_TRUE(InitCaptureEngine(kRate));
  }
  void TearDown() override {
    processor_.reset();
    for (Handle h : sources_) FreeStream(h);
    FreeEngine();
  }

  Handle OpenSource(const std::string& name) {
    const Handle h = CreateFileStream(Path(name), kStreamDecode | kSampleFloat);
    EXPECT_NE(h, 0u) << name;
    sources_.push_back(h);
    return h;
  }

  // A processor of `type` attached to a new source from `name`, its stream not played.
  TempoProcessor& Attached(int type, const std::string& name, float tempo = 0, float pitch = 0) {
    processor_.reset(CreateTempoProcessor(type));
    processor_->SetTempo(tempo);
    processor_->SetPitch(pitch);
    output_ = processor_->Attach(OpenSource(name), kRate, options_);
    EXPECT_NE(output_, 0u) << NameOf(type);
    return *processor_;
  }

  static std::string folder_;
  TempoOptions options_;  // for the next Attached
  std::unique_ptr<TempoProcessor> processor_;
  Handle output_ = 0;
  std::vector<Handle> sources_;
};
std::string BlockProcessors::folder_;

TEST_F(BlockProcessors, TheFactoryMakesEachAlgorithm) {
  for (const int type : {0, 1, 2, 9}) {
    std::unique_ptr<TempoProcessor> p(CreateTempoProcessor(type));
    EXPECT_EQ(p->GetAlgorithm(), type == 9 ? 0 : type);
    EXPECT_FALSE(p->IsReady());
    EXPECT_EQ(p->GetLength(), 0);
    EXPECT_EQ(p->GetPosition(), 0);
    p->Seek(1);  // detached: nothing to do
  }
}

// Every source block of 1024 frames gives m / ratio frames, the ratio clamped to 0.1 .. 10.
// Each refill reads one block from the source, so the frames delivered between two steps of
// the source position are one block's output.
TEST_F(BlockProcessors, SpectralFramesPerSourceBlock) {
  const struct {
    float tempo, rate;
    int frames;
  } cases[] = {{0, 1, 1024}, {100, 1, 512}, {-75, 1, 4096}, {1000, 1, 102},
               {-95, 1, 10240}, {0, 2, 512}};
  for (const auto& c : cases) {
    TempoProcessor& p = Attached(kTempoSpectral, "tone2.wav", c.tempo);
    p.SetRate(c.rate);
    Pull(kTempoSpectral, p, 1);  // the first refill
    const double position = p.GetPosition();
    int delivered = 1;
    while (p.GetPosition() == position && delivered < 20000) {
      Pull(kTempoSpectral, p, 1);
      ++delivered;
    }
    EXPECT_NEAR(p.GetPosition() - position, 1024.0 / kRate, 1e-9) << c.tempo;
    EXPECT_EQ(delivered - 1, c.frames) << "tempo " << c.tempo << " rate " << c.rate;
  }
}

TEST_F(BlockProcessors, SpectralConfigurationFromTheSettings) {
  const struct {
    int preset, tonality;
    size_t block, interval;
    bool split;
    float limit;
  } cases[] = {{0, 0, 5292, 1323, false, 1.0f},
               {1, 0, 4410, 1764, true, 1.0f},
               {0, 8000, 5292, 1323, false, 8000.0f / 44100.0f}};
  for (const auto& c : cases) {
    options_.spectralPreset = c.preset;
    options_.tonalityLimit = c.tonality;
    auto& p = static_cast<SpectralProcessor&>(Attached(kTempoSpectral, "tone2.wav"));
    const auto& engine = p.Engine();
    EXPECT_EQ(engine.Stft().BlockSamples(), c.block) << c.preset;
    EXPECT_EQ(engine.Stft().DefaultInterval(), c.interval) << c.preset;
    EXPECT_EQ(engine.OutputLatency(),
              engine.Stft().SynthesisOffset() + (c.split ? c.interval : 0))
        << c.preset;
    // The pre-roll has already consumed both latencies of the source.
    EXPECT_NEAR(p.GetPosition() * kRate, double(engine.InputLatency() + engine.OutputLatency()),
                1e-6);
    EXPECT_NEAR(engine.FreqTonalityLimit(), c.limit, 1e-4) << c.tonality;
    // Tonality at pitch 12 is limit / sqrt(2); it is set again after a seek.
    p.SetPitch(12);
    const float shifted = c.tonality > 0 ? c.limit / std::sqrt(2.0f) : 1.0f;
    EXPECT_NEAR(engine.FreqTonalityLimit(), shifted, 1e-4);
    p.Seek(0.5);
    EXPECT_NEAR(engine.FreqTonalityLimit(), shifted, 1e-4);
    EXPECT_NEAR(engine.FreqMultiplier(), 2.0f, 1e-5);
  }
}

// The speed passed to the speed-up layer, seen as the length of what comes out: clamped to
// 0.1 .. 6, the rate multiplying the tempo.
TEST_F(BlockProcessors, SpeedyOutputLengthFollowsTheClampedSpeed) {
  options_.nonlinearSpeedup = false;
  const struct {
    float tempo, rate;
    double stretch;  // output length / input length
  } cases[] = {{0, 1, 1.0},      {-75, 1, 4.0},      {200, 1, 1 / 3.0}, {1000, 1, 1 / 6.0},
               {-95, 1, 10.0},   {0, 2, 0.5}};
  for (const auto& c : cases) {
    TempoProcessor& p = Attached(kTempoSpeedy, "tone05.wav");
    p.SetTempo(c.tempo);  // applied to the attached stream
    p.SetRate(c.rate);
    const std::vector<float> out = PullToEnd(kTempoSpeedy, p);
    EXPECT_NEAR(HeardSeconds(out) / 0.5, c.stretch, 0.03 * c.stretch + 0.01)
        << "tempo " << c.tempo << " rate " << c.rate;
  }
}

// Pitch and tempo heard on a steady tone, in mono and stereo.
TEST_F(BlockProcessors, PitchAndTempoHeard) {
  const struct {
    float tempo, pitch;
    double frequency, seconds;
  } cases[] = {{0, 12, 880, 2}, {0, -12, 220, 2}, {100, 0, 440, 1}, {-50, 0, 440, 4},
               {100, 12, 880, 1}};
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    for (const int channels : {1, 2}) {
      for (const auto& c : cases) {
        options_.nonlinearSpeedup = false;  // a steady tone has nothing to speed up unevenly
        TempoProcessor& p =
            Attached(type, channels == 1 ? "tone2m.wav" : "tone2.wav", c.tempo, c.pitch);
        const std::vector<float> out = PullToEnd(type, p, channels);
        const double heard = HeardSeconds(out, channels);
        const std::string what = std::string(NameOf(type)) + " channels " +
                                 std::to_string(channels) + " tempo " + std::to_string(c.tempo) +
                                 " pitch " + std::to_string(c.pitch);
        EXPECT_NEAR(heard, c.seconds, 0.04 * c.seconds) << what;
        EXPECT_NEAR(FrequencyOf(out, 0.3 * heard, 0.7 * heard, channels), c.frequency,
                    0.02 * c.frequency)
            << what;
        EXPECT_NEAR(p.GetLength(), 2.0, 0.001) << what;
        EXPECT_NEAR(p.GetPosition(), 2.0, 0.001) << what;  // the source's timeline
      }
    }
  }
}

// Speedy ends in the call that delivers its last samples, padded with silence; Spectral
// delivers its padded last block and ends on the next call with no data. Either way the last
// tenth of a second of the source is heard.
TEST_F(BlockProcessors, TheEndOfTheSourceIsHeard) {
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    TempoProcessor& p = Attached(type, "tail.wav");
    std::vector<float> out;
    Call call, previous;
    for (int i = 0; i < 100 && !call.Ended(); ++i) {
      previous = call;
      call = Pull(type, p, 4096);
      EXPECT_TRUE(call.Ended() || call.Bytes() == 4096u * kChannels * 4) << NameOf(type);
      out.insert(out.end(), call.samples.begin(), call.samples.end());
    }
    ASSERT_TRUE(call.Ended()) << NameOf(type);
    if (type == kTempoSpeedy) {
      EXPECT_EQ(call.Bytes(), 4096u * kChannels * 4);
      EXPECT_EQ(call.samples.back(), 0.0f);  // padding
    } else {
      EXPECT_EQ(call.result, kStreamProcEnd);
      EXPECT_EQ(previous.samples.back(), 0.0f);
    }
    const double tone = 0.5 / std::sqrt(2.0);
    EXPECT_LT(Rms(out, 0.1, 0.9), 0.01) << NameOf(type);
    EXPECT_GT(Rms(out, 1.01, 1.09), 0.7 * tone) << NameOf(type);
    EXPECT_NEAR(FrequencyOf(out, 1.01, 1.09), 880, 20) << NameOf(type);
    // Once ended, further calls end at once, with no data.
    EXPECT_EQ(Pull(type, p, 64).result & kStreamProcEnd, kStreamProcEnd);
    EXPECT_EQ(ProcOf(type)(0, out.data(), 64, nullptr), kStreamProcEnd);
  }
}

TEST_F(BlockProcessors, SeekLandsAndDropsWhatWasQueued) {
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    TempoProcessor& p = Attached(type, "half.wav");
    EXPECT_GT(Rms(Pull(type, p, 8000).samples, 0, 1), 0.1) << NameOf(type);
    p.Seek(1.5);  // into the silence
    EXPECT_NEAR(p.GetPosition(), 1.5, 1e-6) << NameOf(type);
    EXPECT_LT(Rms(Pull(type, p, 8000).samples, 0, 1), 1e-4) << NameOf(type);

    // From the end back to running, at the tone again.
    PullToEnd(type, p);
    p.Seek(0.25);
    EXPECT_TRUE(p.IsReady());
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
      const Call call = Pull(type, p, 4096);
      EXPECT_FALSE(call.Ended()) << NameOf(type);
      out.insert(out.end(), call.samples.begin(), call.samples.end());
    }
    EXPECT_GT(Rms(out, 0.2, 0.35), 0.3) << NameOf(type);
    EXPECT_GE(p.GetPosition(), 0.25 + 4 * 4096.0 / kRate - 1e-6) << NameOf(type);
  }
}

TEST_F(BlockProcessors, AFailedAttachLeavesTheSourceToTheCaller) {
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    const Handle source = OpenSource("tone2.wav");
    const Handle playable = CreateFileStream(Path("tone2.wav"), kSampleFloat);
    sources_.push_back(playable);
    const struct {
      Handle source;
      float rate;
      const char* why;
    } cases[] = {{0, kRate, "no stream"},
                 {playable, kRate, "not a decoding stream"},
                 {source, 0, "no rate"},
                 {source, 500000, "a rate the output cannot have"}};
    for (const auto& c : cases) {
      std::unique_ptr<TempoProcessor> p(CreateTempoProcessor(type));
      EXPECT_EQ(p->Attach(c.source, c.rate, {}), 0u) << NameOf(type) << ": " << c.why;
      EXPECT_FALSE(p->IsReady()) << NameOf(type) << ": " << c.why;
      EXPECT_EQ(p->GetSource(), 0u);
      EXPECT_EQ(p->GetPosition(), 0);
    }
    // Untouched: still at its start, and the caller's to use and free.
    EXPECT_EQ(GetPosition(source), 0);
    std::vector<float> block(1024);
    EXPECT_EQ(GetData(source, block.data(), 4096), 4096);
  }
}

TEST_F(BlockProcessors, DetachFreesOnlyTheOutput) {
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    TempoProcessor& p = Attached(type, "tone2.wav");
    const Handle source = p.GetSource();
    EXPECT_TRUE(p.IsReady());
    p.Detach();
    ChannelInfo info;
    EXPECT_FALSE(GetChannelInfo(output_, &info)) << NameOf(type);
    EXPECT_TRUE(GetChannelInfo(source, &info)) << NameOf(type);
    EXPECT_FALSE(p.IsReady());
    EXPECT_EQ(p.GetSource(), 0u);
    // A call that was already waiting when the stream went finds nothing to do.
    EXPECT_EQ(Pull(type, p, 64).Bytes(), 64u * kChannels * 4);
  }
}

void CountEnd(Handle, Handle, uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

// Played by the engine at +100 %: two seconds of source are heard in one, the end sync
// fires, and length and position stay in the source's timeline. The UI thread changes the
// pitch and asks for the position meanwhile, as the player does.
TEST_F(BlockProcessors, PlayedThroughTheEngine) {
  for (const int type : {kTempoSpeedy, kTempoSpectral}) {
    TempoProcessor& p = Attached(type, "tone2.wav", 100);
    std::atomic<int> ends{0};
    ASSERT_NE(AddSync(output_, static_cast<uint32_t>(SyncKind::End), 0, CountEnd, &ends), 0u);
    ASSERT_TRUE(Play(output_, false));
    std::vector<float> heard;
    std::vector<float> block(2 * 512);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ends.load() == 0 && Clock::now() < deadline) {
      // Near the end the buffer holds less than a render's worth: the rest is all there.
      const bool nearEnd = heard.size() / kChannels > static_cast<size_t>(0.9 * kRate);
      if (BufferedFrames(output_) >= 512 || nearEnd) {
        CaptureRender(block.data(), 512);
        heard.insert(heard.end(), block.begin(), block.end());
        p.SetPitch(heard.size() % 2048 == 0 ? 0.0f : 0.01f);
        EXPECT_LE(p.GetPosition(), 2.0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(ends.load(), 1) << NameOf(type);
    EXPECT_NEAR(HeardSeconds(heard), 1.0, 0.04) << NameOf(type);
    // The last call pads what the engine asked for with silence: at most a buffer's length.
    const double buffer = GetConfig(ConfigId::BufferMs) / 1000.0;
    EXPECT_LT(double(heard.size()) / kChannels / kRate, 1.05 + buffer) << NameOf(type);
    EXPECT_NEAR(p.GetLength(), 2.0, 0.001);
    EXPECT_NEAR(p.GetPosition(), 2.0, 0.001);
  }
}

}  // namespace
