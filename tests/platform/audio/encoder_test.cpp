// Encoders on streams of the capture engine: each format's file as ffprobe reads it (rate,
// channels, duration), a stream played faster recorded as it was heard, also when its rate
// changes midway, a recording started late beginning with what is still to be heard and one
// stopped midway ending with what was heard, the end notice of each way a file ends, the content of the lossless ones read back after the effects and before a
// muting final volume, a stop midway and a free of the stream both leaving a whole file of what
// was encoded, the old file kept until the new one is whole, and the refusals (missing encoder,
// bad settings, paths that cannot be written) leaving nothing behind.
#include "platform/audio/encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/capture.h"
#include "platform/audio/encoder_ring.h"
#include "test_support.h"

namespace tb::audio {
namespace {

constexpr int kOutputRate = 44100;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Probe {
  int rate = 0;
  int channels = 0;
  double duration = -1;  // s, less the encoder delay that the file declares (MP3's priming)
};

// ffprobe's view of the file's audio stream; false when it finds none or reports an error.
// Beyond the brief's fields the start time is read: an MP3 file declares its encoder's priming
// that way, and its duration counts it.
bool ProbeFile(const std::string& path, Probe* probe) {
  std::string out;
  const int rc = tb::test::RunTool({"ffprobe", "-v", "error", "-show_entries",
                                "stream=sample_rate,channels,duration,start_time", "-of", "json",
                                path},
                               &out);
  if (rc != 0) {
    ADD_FAILURE() << "ffprobe: " << out;
    return false;
  }
  std::smatch m;
  auto field = [&](const char* pattern) {
    return std::regex_search(out, m, std::regex(pattern)) ? m[1].str() : std::string();
  };
  const std::string rate = field(R"re("sample_rate": "(\d+)")re");
  const std::string channels = field(R"re("channels": (\d+))re");
  const std::string duration = field(R"re("duration": "([0-9.]+)")re");
  const std::string start = field(R"re("start_time": "([0-9.]+)")re");
  if (rate.empty() || channels.empty() || duration.empty()) {
    ADD_FAILURE() << "ffprobe gave: " << out;
    return false;
  }
  probe->rate = std::stoi(rate);
  probe->channels = std::stoi(channels);
  probe->duration = std::stod(duration) - (start.empty() ? 0.0 : std::stod(start));
  return true;
}

// Renders the capture output until the stream has been heard to its end (hang guard 20 s).
void PlayToEnd(Handle h) {
  std::vector<float> out(2 * 4096);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (GetActiveState(h) != ActiveState::Stopped) {
    ASSERT_LT(Clock::now(), deadline) << "the stream never ended";
    CaptureRender(out.data(), 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Renders `frames` of what is buffered, waiting for the buffer to fill (hang guard 10 s).
void Render(Handle h, int frames) {
  std::vector<float> out(2 * 2048);
  for (int done = 0; done < frames;) {
    const int n = std::min(2048, frames - done);
    ASSERT_TRUE(test::WaitBuffered(h, n));
    CaptureRender(out.data(), n);
    done += n;
  }
}

// Frames that went through a paused stream's chain: those heard and those still buffered.
int64_t FramesThroughChain(Handle h, int channels) {
  return GetPosition(h) / (4 * channels) + BufferedFrames(h);
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class Encoders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tb::test::HasTool("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
    dir_ = tb::test::MakeTempDir("encoder");
    ASSERT_TRUE(InitCaptureEngine(kOutputRate));
  }
  void TearDown() override {
    FreeEngine();
    if (!dir_.empty()) tb::test::RemoveTree(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static Handle Sine(int rate, int channels, int64_t frames, uint32_t flags = 0) {
    const Handle h =
        CreateSourceStream(std::make_unique<test::SineSource>(rate, channels, frames), flags);
    EXPECT_NE(h, 0u);
    return h;
  }

  std::string dir_;
};

EncoderSettings Settings(EncoderFormat format, int bitrate = 192) {
  EncoderSettings s;
  s.format = format;
  s.bitrate = bitrate;
  return s;
}

TEST_F(Encoders, EachFormatWritesAWholeFileOfTheStreamsRateChannelsAndLength) {
  struct Case {
    const char* name;
    EncoderSettings settings;
    int rate;
    int channels;
  };
  EncoderSettings oggQuality = Settings(EncoderFormat::Ogg, 0);
  oggQuality.quality = 6.0f;
  const Case cases[] = {
      {"a.wav", Settings(EncoderFormat::Wav), 44100, 2},
      {"b.wav", Settings(EncoderFormat::Wav), 22050, 1},
      {"a.mp3", Settings(EncoderFormat::Mp3, 192), 44100, 2},
      {"b.mp3", Settings(EncoderFormat::Mp3, 64), 48000, 1},
      {"a.ogg", Settings(EncoderFormat::Ogg, 128), 44100, 2},
      {"b.ogg", oggQuality, 32000, 6},
      {"a.flac", Settings(EncoderFormat::Flac), 44100, 2},
      {"b.flac", Settings(EncoderFormat::Flac), 96000, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int64_t frames = k.rate * 3 / 2;  // 1.5 s
    const Handle h = Sine(k.rate, k.channels, frames);
    const Handle encoder = StartEncoder(h, Path(k.name), k.settings);
    ASSERT_NE(encoder, 0u) << static_cast<int>(LastError());
    ASSERT_TRUE(Play(h, false));
    PlayToEnd(h);
    EXPECT_EQ(EncoderDroppedFrames(encoder), 0);
    ASSERT_TRUE(StopEncoder(encoder)) << static_cast<int>(LastError());
    Probe p;
    ASSERT_TRUE(ProbeFile(Path(k.name), &p));
    EXPECT_EQ(p.rate, k.rate);
    EXPECT_EQ(p.channels, k.channels);
    EXPECT_NEAR(p.duration, 1.5, 0.05);
    ASSERT_TRUE(FreeStream(h));
  }
  // Whole files only, under their own names: no temporary file is left.
  std::vector<std::string> names;
  for (const Case& k : cases) names.emplace_back(k.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FolderEntries(dir_), names);
  // Below 4 GiB the WAV file is a plain RIFF file.
  EXPECT_EQ(tb::test::ReadWholeFile(Path("a.wav")).substr(0, 4), "RIFF");
}

// The player's software volume: last in the chain, here muting.
void Mute(Handle, Handle, float* buffer, uint32_t bytes, void*) {
  std::fill_n(buffer, bytes / sizeof(float), 0.0f);
}

TEST_F(Encoders, RecordsWhatTheEffectsGiveBeforeAMutingFinalVolume) {
  for (const EncoderFormat format : {EncoderFormat::Wav, EncoderFormat::Flac}) {
    SCOPED_TRACE(static_cast<int>(format));
    constexpr int64_t kFrames = kOutputRate;
    const Handle h = Sine(kOutputRate, 2, kFrames);
    ASSERT_NE(AddSampleCallback(h, Mute, nullptr, -2000000000), 0u);
    const Handle encoder = StartEncoder(h, Path("muted"), Settings(format));
    ASSERT_NE(encoder, 0u);
    // Added after the encoder: still runs before it.
    const Handle fx = SetEffect(h, EffectType::Volume, 0);
    VolumeParams half;
    half.volume = 0.5f;
    ASSERT_TRUE(SetEffectParameters(fx, &half, sizeof half));
    ASSERT_TRUE(Play(h, false));
    std::vector<float> heard(2 * 4096);
    ASSERT_EQ(CaptureRender(heard.data(), 4096), 4096);
    PlayToEnd(h);
    ASSERT_TRUE(StopEncoder(encoder));
    for (float v : heard) ASSERT_EQ(v, 0.0f);
    ASSERT_TRUE(FreeStream(h));

    const Handle file = CreateFileStream(Path("muted"), kStreamDecode);
    ASSERT_NE(file, 0u) << static_cast<int>(LastError());
    std::vector<float> recorded(2 * kFrames);
    ASSERT_EQ(GetData(file, recorded.data(), static_cast<uint32_t>(recorded.size() * 4)),
              static_cast<int64_t>(recorded.size() * 4));
    for (int64_t f = 0; f < kFrames; ++f) {
      for (int c = 0; c < 2; ++c) {
        ASSERT_NEAR(recorded[2 * f + c], 0.5f * test::SineSource::Value(kOutputRate, 440, f, c),
                    1.0 / 32768)
            << "frame " << f;
      }
    }
    ASSERT_TRUE(FreeStream(file));
  }
}

// The sine's frames from `first` on, as a 16-bit file holds them.
void ExpectSineFrom(const std::string& path, int64_t first, int64_t frames) {
  const Handle file = CreateFileStream(path, kStreamDecode);
  ASSERT_NE(file, 0u) << static_cast<int>(LastError());
  std::vector<float> recorded(2 * static_cast<size_t>(frames) + 2);
  const int64_t bytes = GetData(file, recorded.data(), static_cast<uint32_t>(recorded.size() * 4));
  EXPECT_EQ(bytes, frames * 2 * 4);
  for (int64_t f = 0; f < std::min(frames, bytes / 8); ++f) {
    for (int c = 0; c < 2; ++c) {
      ASSERT_NEAR(recorded[2 * f + c], test::SineSource::Value(kOutputRate, 440, first + f, c),
                  1.0 / 32768)
          << "frame " << f;
    }
  }
  ASSERT_TRUE(FreeStream(file));
}

// Started on a stream that has been heard in part, or loaded and paused before a sound of it was
// heard, the file begins where the listener is, with what the stream had already buffered.
TEST_F(Encoders, ARecordingBeginsWithWhatIsStillToBeHeard) {
  constexpr int64_t kFrames = kOutputRate;
  for (const int64_t heard : {int64_t{0}, kFrames / 2, kFrames - 4096}) {
    SCOPED_TRACE(heard);
    const Handle h = Sine(kOutputRate, 2, kFrames);
    ASSERT_TRUE(Play(h, false));
    Render(h, static_cast<int>(heard));
    ASSERT_TRUE(test::WaitBuffered(h, std::min<int64_t>(kFrames - heard, 8192)))
        << "the buffer never filled";
    ASSERT_TRUE(Pause(h));
    const Handle encoder = StartEncoder(h, Path("late.wav"), Settings(EncoderFormat::Wav));
    ASSERT_NE(encoder, 0u);
    ASSERT_TRUE(Play(h, false));
    PlayToEnd(h);
    ASSERT_TRUE(StopEncoder(encoder));
    ExpectSineFrom(Path("late.wav"), heard, kFrames - heard);
    ASSERT_TRUE(FreeStream(h));
  }
}

// Stopped midway, the file ends with what was heard: what the stream had buffered beyond it is
// left out.
TEST_F(Encoders, StoppingMidwayLeavesAWholeFileOfWhatWasHeard) {
  for (const EncoderFormat format :
       {EncoderFormat::Wav, EncoderFormat::Mp3, EncoderFormat::Ogg, EncoderFormat::Flac}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Handle h = Sine(kOutputRate, 2, kOutputRate * 10);
    const Handle encoder = StartEncoder(h, Path("midway"), Settings(format));
    ASSERT_NE(encoder, 0u);
    ASSERT_TRUE(Play(h, false));
    Render(h, kOutputRate);
    // More is read than heard: the decoder fills the buffer ahead of the listener while the
    // stream plays (a paused stream's buffer stays as it was).
    ASSERT_TRUE(test::WaitBuffered(h, 8192)) << "buffered only " << BufferedFrames(h);
    ASSERT_TRUE(Pause(h));
    ASSERT_GT(FramesThroughChain(h, 2), kOutputRate + 4096);
    ASSERT_TRUE(StopEncoder(encoder));
    Probe p;
    ASSERT_TRUE(ProbeFile(Path("midway"), &p));
    EXPECT_NEAR(p.duration, 1.0, 0.05);
    // The stream plays on; the encoder is gone.
    ASSERT_TRUE(Play(h, false));
    Render(h, 4096);
    EXPECT_FALSE(StopEncoder(encoder));
    EXPECT_EQ(LastError(), Error::Handle);
    ASSERT_TRUE(FreeStream(h));
  }
}

TEST_F(Encoders, FreeingTheStreamFinishesTheFile) {
  const Handle h = Sine(kOutputRate, 2, kOutputRate * 10);
  const Handle encoder = StartEncoder(h, Path("freed.flac"), Settings(EncoderFormat::Flac));
  ASSERT_NE(encoder, 0u);
  ASSERT_TRUE(Play(h, false));
  Render(h, kOutputRate / 2);
  ASSERT_TRUE(Pause(h));
  const int64_t encoded = FramesThroughChain(h, 2);
  ASSERT_TRUE(FreeStream(h));
  Probe p;
  ASSERT_TRUE(ProbeFile(Path("freed.flac"), &p));
  EXPECT_NEAR(p.duration, static_cast<double>(encoded) / kOutputRate, 0.05);
  EXPECT_FALSE(StopEncoder(encoder));
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"freed.flac"});
}

TEST_F(Encoders, ThePathKeepsWhatItHeldUntilTheNewFileIsWhole) {
  tb::test::WriteWholeFile(Path("take.wav"), "the last take");
  const Handle h = Sine(kOutputRate, 2, kOutputRate * 10);
  const Handle encoder = StartEncoder(h, Path("take.wav"), Settings(EncoderFormat::Wav));
  ASSERT_NE(encoder, 0u);
  ASSERT_TRUE(Play(h, false));
  Render(h, kOutputRate / 2);
  EXPECT_EQ(tb::test::ReadWholeFile(Path("take.wav")), "the last take");
  EXPECT_EQ(FolderEntries(dir_).size(), 2u);  // and the one being written
  ASSERT_TRUE(StopEncoder(encoder));
  Probe p;
  ASSERT_TRUE(ProbeFile(Path("take.wav"), &p));
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"take.wav"});
}

// Renders until the stream has been heard to its end, keeping what was heard: each block waits
// (briefly) for enough of the stream to be buffered, so that nothing is cut short before the end.
std::vector<float> RenderHeard(Handle h, int64_t bufferedFrames) {
  std::vector<float> heard;
  std::vector<float> out(2 * 4096);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (GetActiveState(h) != ActiveState::Stopped && Clock::now() < deadline) {
    const auto wait = Clock::now() + std::chrono::milliseconds(50);
    while (BufferedFrames(h) < bufferedFrames && Clock::now() < wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CaptureRender(out.data(), 4096);
    heard.insert(heard.end(), out.begin(), out.end());
  }
  EXPECT_LT(Clock::now(), deadline) << "the stream never ended";
  // Without the silence before the stream began and after it ended.
  auto sounding = [&](size_t f) { return heard[2 * f] != 0.0f || heard[2 * f + 1] != 0.0f; };
  size_t first = 0, end = heard.size() / 2;
  while (first < end && !sounding(first)) ++first;
  while (end > first && !sounding(end - 1)) --end;
  return std::vector<float>(heard.begin() + 2 * first, heard.begin() + 2 * end);
}

std::vector<float> DecodeWhole(const std::string& path) {
  std::vector<float> samples;
  const Handle file = CreateFileStream(path, kStreamDecode);
  EXPECT_NE(file, 0u) << static_cast<int>(LastError());
  std::vector<float> block(8192);
  for (int64_t got; (got = GetData(file, block.data(), 8192 * 4)) > 0;) {
    samples.insert(samples.end(), block.begin(), block.begin() + got / 4);
  }
  FreeStream(file);
  return samples;
}

TEST_F(Encoders, AStreamPlayedFasterIsRecordedAsItWasHeard) {
  // 1.5 s of a tone at 1.5 times its rate: heard, and recorded, as 1 s, a fifth higher.
  const Handle h = Sine(kOutputRate, 2, kOutputRate * 3 / 2);
  ASSERT_TRUE(SetAttribute(h, Attribute::Frequency, kOutputRate * 1.5f));
  const Handle encoder = StartEncoder(h, Path("fast.wav"), Settings(EncoderFormat::Wav));
  ASSERT_NE(encoder, 0u);
  ASSERT_TRUE(Play(h, false));
  const std::vector<float> heard = RenderHeard(h, 8192);
  ASSERT_TRUE(StopEncoder(encoder));
  Probe p;
  ASSERT_TRUE(ProbeFile(Path("fast.wav"), &p));
  EXPECT_EQ(p.rate, kOutputRate);
  EXPECT_NEAR(p.duration, 1.0, 0.001);
  // The very samples that were heard, but for the 16 bits of the file.
  const std::vector<float> recorded = DecodeWhole(Path("fast.wav"));
  ASSERT_NEAR(static_cast<double>(recorded.size()), static_cast<double>(heard.size()), 8.0);
  const size_t n = std::min(recorded.size(), heard.size());
  for (size_t i = 0; i < n; ++i) ASSERT_NEAR(recorded[i], heard[i], 1.0 / 32768) << "sample " << i;
  ASSERT_TRUE(FreeStream(h));
}

TEST_F(Encoders, ARateChangeMidwayReachesTheFile) {
  // 2 s of a tone: the first part at its own rate, the rest at double rate.
  const int64_t total = kOutputRate * 2;
  const Handle h = Sine(kOutputRate, 2, total);
  const Handle encoder = StartEncoder(h, Path("change.flac"), Settings(EncoderFormat::Flac));
  ASSERT_NE(encoder, 0u);
  ASSERT_TRUE(Play(h, false));
  Render(h, kOutputRate / 2);
  ASSERT_TRUE(Pause(h));
  const int64_t before = FramesThroughChain(h, 2);
  ASSERT_TRUE(SetAttribute(h, Attribute::Frequency, kOutputRate * 2.0f));
  ASSERT_TRUE(Play(h, false));
  PlayToEnd(h);
  ASSERT_TRUE(StopEncoder(encoder));
  Probe p;
  ASSERT_TRUE(ProbeFile(Path("change.flac"), &p));
  EXPECT_NEAR(p.duration, (before + (total - before) / 2.0) / kOutputRate, 0.01);
  ASSERT_TRUE(FreeStream(h));
}

TEST_F(Encoders, AFileThatCannotBeWrittenWholeIsRemovedAndTheOldOneKept) {
  tb::test::WriteWholeFile(Path("full.wav"), "the last take");
  const Handle h = Sine(kOutputRate, 2, kOutputRate * 10);
  Handle encoder = 0;
  {
    const tb::test::FileSizeLimit limit(256 * 1024);  // a disk that is full after 1.5 s of CD audio
    encoder = StartEncoder(h, Path("full.wav"), Settings(EncoderFormat::Wav));
    ASSERT_NE(encoder, 0u);
    ASSERT_TRUE(Play(h, false));
    Render(h, kOutputRate * 2);
    EXPECT_FALSE(StopEncoder(encoder));
    EXPECT_EQ(LastError(), Error::Create);
  }
  EXPECT_EQ(tb::test::ReadWholeFile(Path("full.wav")), "the last take");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"full.wav"});
}

// What the end notices of an encoder told, from its writer thread.
struct EndNotices {
  std::mutex mutex;
  std::vector<std::pair<Handle, Error>> seen;

  static void Note(uint32_t encoder, Error result, void* user) {
    auto* notices = static_cast<EndNotices*>(user);
    std::lock_guard lock(notices->mutex);
    notices->seen.emplace_back(encoder, result);
  }
  std::vector<std::pair<Handle, Error>> Seen() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST_F(Encoders, TheEndNoticeTellsOnceHowEachFileEnded) {
  EndNotices notices;
  EncoderSettings settings = Settings(EncoderFormat::Wav);
  settings.onEnd = EndNotices::Note;
  settings.user = &notices;
  using Seen = std::vector<std::pair<Handle, Error>>;

  // Stopped: the notice has come when StopEncoder returns.
  const Handle a = Sine(kOutputRate, 2, kOutputRate * 10);
  const Handle stopped = StartEncoder(a, Path("stopped.wav"), settings);
  ASSERT_TRUE(Play(a, false));
  Render(a, 4096);
  ASSERT_TRUE(StopEncoder(stopped));
  EXPECT_EQ(notices.Seen(), (Seen{{stopped, Error::Ok}}));

  // A write that fails: the notice comes by itself, the file is gone, a later stop says why.
  Handle failed = 0;
  {
    const tb::test::FileSizeLimit limit(64 * 1024);
    failed = StartEncoder(a, Path("failed.wav"), settings);
    ASSERT_NE(failed, 0u);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (notices.Seen().size() < 2 && Clock::now() < deadline) Render(a, 4096);
  }
  EXPECT_EQ(notices.Seen(), (Seen{{stopped, Error::Ok}, {failed, Error::Create}}));
  EXPECT_FALSE(StopEncoder(failed));
  EXPECT_EQ(LastError(), Error::Create);

  // Asked to stop without waiting, then the engine ends: FreeEngine returns with the file whole.
  const Handle asked = StartEncoder(a, Path("asked.wav"), settings);
  Render(a, 4096);
  EXPECT_TRUE(RequestEncoderStop(asked));
  EXPECT_FALSE(RequestEncoderStop(asked));
  EXPECT_EQ(LastError(), Error::Handle);
  const Handle b = Sine(kOutputRate, 2, kOutputRate * 10);
  const Handle freed = StartEncoder(b, Path("freed.wav"), settings);
  ASSERT_TRUE(Play(b, false));
  Render(b, 4096);
  ASSERT_TRUE(FreeEngine());
  const Seen seen = notices.Seen();
  ASSERT_EQ(seen.size(), 4u);
  using Outcomes = std::set<std::pair<Handle, Error>>;
  EXPECT_EQ(Outcomes(seen.begin() + 2, seen.end()),
            (Outcomes{{asked, Error::Ok}, {freed, Error::Ok}}));
  EXPECT_EQ(FolderEntries(dir_),
            (std::vector<std::string>{"asked.wav", "freed.wav", "stopped.wav"}));
  ASSERT_TRUE(InitCaptureEngine(kOutputRate));  // for TearDown
}

TEST_F(Encoders, RefusalsSayWhyAndLeaveNothingBehind) {
  const Handle stereo = Sine(kOutputRate, 2, kOutputRate);
  const Handle surround = Sine(kOutputRate, 6, kOutputRate);
  const Handle highRate = Sine(96000, 2, kOutputRate);
  EncoderSettings badFormat;
  badFormat.format = static_cast<EncoderFormat>(4);
  EncoderSettings badQuality = Settings(EncoderFormat::Ogg, 0);
  badQuality.quality = 11.0f;
  fs::create_directory(Path("folder"));
  struct Case {
    const char* what;
    Handle channel;
    std::string path;
    EncoderSettings settings;
    Error error;
  };
  const Case cases[] = {
      {"unknown channel", 0, Path("x.wav"), Settings(EncoderFormat::Wav), Error::Handle},
      {"format out of range", stereo, Path("x.wav"), badFormat, Error::IllegalParam},
      {"empty path", stereo, "", Settings(EncoderFormat::Wav), Error::IllegalParam},
      {"mp3 bit rate", stereo, Path("x.mp3"), Settings(EncoderFormat::Mp3, 1000), Error::IllegalParam},
      {"ogg bit rate", stereo, Path("x.ogg"), Settings(EncoderFormat::Ogg, 5), Error::IllegalParam},
      {"ogg quality", stereo, Path("x.ogg"), badQuality, Error::IllegalParam},
      {"mp3 of six channels", surround, Path("x.mp3"), Settings(EncoderFormat::Mp3), Error::Format},
      {"mp3 at 96 kHz", highRate, Path("x.mp3"), Settings(EncoderFormat::Mp3), Error::Format},
      {"missing folder", stereo, Path("none/x.wav"), Settings(EncoderFormat::Wav), Error::Create},
      {"a folder's path", stereo, Path("folder"), Settings(EncoderFormat::Flac), Error::Create},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(StartEncoder(k.channel, k.path, k.settings), 0u) << k.what;
    EXPECT_EQ(LastError(), k.error) << k.what;
  }
  // An encoder FFmpeg does not have.
  SetEncoderCodecForTesting(EncoderFormat::Mp3, "no-such-mp3-encoder");
  EXPECT_EQ(StartEncoder(stereo, Path("x.mp3"), Settings(EncoderFormat::Mp3)), 0u);
  EXPECT_EQ(LastError(), Error::Codec);
  SetEncoderCodecForTesting(EncoderFormat::Mp3, nullptr);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"folder"});

  // With the usual encoder back, the same request works.
  const Handle encoder = StartEncoder(stereo, Path("x.mp3"), Settings(EncoderFormat::Mp3));
  EXPECT_NE(encoder, 0u);
  EXPECT_TRUE(StopEncoder(encoder));
}

TEST(EncoderRing, KeepsOrderAcrossTheWrapAndDropsWholeFramesThatDoNotFit) {
  detail::SampleRing ring(10);
  std::vector<float> in(12);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  std::vector<float> out(12);
  EXPECT_EQ(ring.Push(in.data(), 6, 2), 6u);
  EXPECT_EQ(ring.Pop(out.data(), 4), 4u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{0, 1, 2, 3}));
  // 2 samples held, room for 8: of 12 offered (frames of 3) 6 fit, wrapping round the end.
  EXPECT_EQ(ring.Push(in.data(), 12, 3), 6u);
  EXPECT_EQ(ring.Push(in.data(), 3, 3), 0u);  // room for 2 only
  EXPECT_EQ(ring.Pop(out.data(), 12), 8u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8),
            (std::vector<float>{4, 5, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ring.Pop(out.data(), 12), 0u);
}

}  // namespace
}  // namespace tb::audio
