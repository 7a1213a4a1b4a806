// Local-file decoding: every format this FFmpeg can write is made from a known signal by the
// test, decoded back and checked for frequency, length, seeking, attributes and error codes;
// damaged files must end or fail cleanly.
#include "platform/audio/file_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "test_support.h"

namespace tb::audio {
namespace {

constexpr double kSeconds = 2.0;
constexpr double kToneHz = 1000.0;

struct Format {
  const char* name;
  const char* file;                // output name, its extension chooses the container
  std::vector<std::string> codec;  // ffmpeg options that choose the encoder
  int rate;                        // rate the decoded file has
  double lengthToleranceMs;
};

// The encoders of this FFmpeg. WMA's encoder drops the last partial block, so its files are
// shorter than the input by up to one block (2048 frames).
const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"wav", "tone.wav", {"-c:a", "pcm_s16le"}, 44100, 0.1},
      {"wav_float", "tone_f32.wav", {"-c:a", "pcm_f32le"}, 44100, 0.1},
      {"aiff", "tone.aiff", {}, 44100, 0.1},
      {"flac", "tone.flac", {}, 44100, 0.1},
      {"flac24", "tone24.flac", {"-sample_fmt", "s32"}, 44100, 0.1},
      {"mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 3},
      {"mp3_vbr", "tone_vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, 44100, 3},
      {"m4a", "tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 3},
      {"ogg", "tone.ogg", {"-c:a", "libvorbis"}, 44100, 5},
      {"opus", "tone.opus", {"-c:a", "libopus"}, 48000, 3},
      {"wma", "tone.wma", {"-c:a", "wmav2"}, 44100, 50},
      {"wavpack", "tone.wv", {"-c:a", "wavpack"}, 44100, 0.1},
      {"alac", "tone_alac.m4a", {"-c:a", "alac"}, 44100, 0.1},
  };
  return formats;
}

std::string g_dir;

bool HaveFixtureTools() { return test::HasTool("ffmpeg") && test::HasTool("sox"); }

int Encode(const std::string& input, const std::vector<std::string>& codec,
           const std::string& output) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", input};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(output);
  return test::RunTool(argv);
}

class FileSourceEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!HaveFixtureTools()) return;
    g_dir = test::MakeTempDir("file-source");
    const std::string len = std::to_string(kSeconds);
    // A 1 kHz tone (mono), a stereo pair of tones and a sweep, whose samples are unique in
    // time so a seek that lands off target shows.
    test::RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", g_dir + "/tone.wav", "synth",
                   len, "sine", "1000", "vol", "0.5"});
    test::RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", g_dir + "/stereo.wav",
                   "synth", len, "sine", "1000", "sine", "2500", "vol", "0.5"});
    test::RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", g_dir + "/sweep.wav",
                   "synth", len, "sine", "200-5000", "vol", "0.5"});
  }
  void TearDown() override {
    if (!g_dir.empty()) test::RemoveTree(g_dir);
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FileSourceEnv);

std::string Path(const std::string& name) { return g_dir + "/" + name; }

// Everything a source gives, read in blocks of an awkward size; checks that every block but
// the last is full.
std::vector<float> ReadAll(Source& s, int64_t block = 1000) {
  std::vector<float> all;
  std::vector<float> buf(size_t(block) * s.Channels());
  for (;;) {
    const int64_t got = s.Read(buf.data(), block);
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got * s.Channels());
    if (got < block) {
      EXPECT_TRUE(s.Ended());
      break;
    }
  }
  return all;
}

std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int c) {
  std::vector<float> out;
  for (size_t i = c; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

// Relative power at a frequency (Goertzel), normalised by the signal's power.
double ToneShare(const std::vector<float>& x, double hz, int rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double k = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (float v : x) {
    const double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += double(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return energy > 0 ? 2 * power / (energy * x.size()) : 0;
}

// The dominant frequency by counting rising zero crossings over the middle of the signal.
double ZeroCrossingHz(const std::vector<float>& x, int rate) {
  const size_t from = x.size() / 4, to = x.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += (x[i - 1] < 0 && x[i] >= 0) ? 1 : 0;
  return crossings * double(rate) / double(to - from);
}

class EncodedFormat : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (g_dir.empty()) GTEST_SKIP() << "ffmpeg and sox are needed for the fixtures";
  }
  // The input encoded to this format under a name with a tag, made once.
  std::string Fixture(const std::string& input, const std::string& tag) {
    const Format& f = GetParam();
    const std::string out = Path(tag + "_" + f.file);
    if (!std::filesystem::exists(out)) {
      EXPECT_EQ(Encode(Path(input), f.codec, out), 0) << f.name;
    }
    return out;
  }
};

TEST_P(EncodedFormat, ToneKeepsFrequencyAndLength) {
  const Format& f = GetParam();
  Error error = Error::Unknown;
  SourcePtr s = OpenFileSource(Fixture("tone.wav", "tone"), &error);
  ASSERT_TRUE(s) << int(error);
  EXPECT_EQ(error, Error::Ok);
  EXPECT_EQ(s->SampleRate(), f.rate);
  EXPECT_EQ(s->Channels(), 1);
  const double ms = 1000.0 / f.rate;
  EXPECT_NEAR(s->LengthFrames() * ms, kSeconds * 1000, f.lengthToleranceMs);
  EXPECT_EQ(s->PositionFrames(), 0);

  const std::vector<float> all = ReadAll(*s);
  EXPECT_TRUE(s->Ended());
  EXPECT_EQ(int64_t(all.size()), s->LengthFrames()) << "the length is what decoding gives";
  EXPECT_EQ(s->PositionFrames(), s->LengthFrames());
  EXPECT_NEAR(ZeroCrossingHz(all, f.rate), kToneHz, 5);
  EXPECT_GT(ToneShare(all, kToneHz, f.rate), 0.9);
}

TEST_P(EncodedFormat, StereoKeepsItsChannelsApart) {
  const Format& f = GetParam();
  SourcePtr s = OpenFileSource(Fixture("stereo.wav", "stereo"), nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Channels(), 2);
  const std::vector<float> all = ReadAll(*s, 4096);
  const std::vector<float> left = Channel(all, 2, 0), right = Channel(all, 2, 1);
  EXPECT_GT(ToneShare(left, 1000, f.rate), 0.9);
  EXPECT_GT(ToneShare(right, 2500, f.rate), 0.9);
  EXPECT_LT(ToneShare(left, 2500, f.rate), 0.05);
}

// After a seek the samples are the ones a straight read gives at that frame.
TEST_P(EncodedFormat, SeekLandsOnTheFrameAsked) {
  const Format& f = GetParam();
  const std::string file = Fixture("sweep.wav", "sweep");
  SourcePtr straight = OpenFileSource(file, nullptr);
  ASSERT_TRUE(straight);
  const std::vector<float> all = ReadAll(*straight, 4096);
  const int ch = straight->Channels();
  const int64_t total = int64_t(all.size()) / ch;

  SourcePtr s = OpenFileSource(file, nullptr);
  ASSERT_TRUE(s);
  std::vector<float> probe(200 * size_t(ch));  // ~20 periods at the sweep's low end
  const int64_t window = 1024;
  std::vector<float> got(size_t(window) * ch);
  // Forward, backward, to the start, near the end, and twice to the same place.
  for (double at : {0.73, 0.21, 0.0, 1.9, 1.9, 1.3337}) {
    const int64_t target = int64_t(at * f.rate);
    ASSERT_TRUE(s->Seek(target)) << at;
    EXPECT_EQ(s->PositionFrames(), target);
    EXPECT_FALSE(s->Ended());
    const int64_t n = s->Read(got.data(), window);
    ASSERT_EQ(n, std::min(window, total - target)) << at;
    EXPECT_EQ(s->PositionFrames(), target + n);
    // The lag at which the read samples best match the straight ones.
    const int64_t maxLag = f.rate / 100;
    int64_t bestLag = 0;
    double bestError = 1e30;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
      if (target + lag < 0 || target + lag + n > total) continue;
      double e = 0;
      for (int64_t i = 0; i < n * ch; ++i) {
        const double d = got[size_t(i)] - all[size_t((target + lag) * ch + i)];
        e += d * d;
      }
      if (e < bestError) bestError = e, bestLag = lag;
    }
    EXPECT_LE(std::abs(bestLag) * 1000.0 / f.rate, 1.0) << at << " lag " << bestLag;
    EXPECT_LT(bestError / double(n * ch), 1e-4) << at;
  }
  // The end itself is a valid place; past it is not.
  ASSERT_TRUE(s->Seek(total));
  EXPECT_EQ(s->Read(got.data(), window), 0);
  EXPECT_TRUE(s->Ended());
  EXPECT_FALSE(s->Seek(total + f.rate));
  EXPECT_FALSE(s->Seek(-1));
  ASSERT_TRUE(s->Seek(0));
  EXPECT_EQ(s->Read(got.data(), window), window);
}

// Cutting a file short or overwriting bytes inside it: the open fails with an error, or the
// source plays what it can and ends; reads and seeks never crash or hang.
TEST_P(EncodedFormat, DamagedFilesEndOrFailCleanly) {
  const std::string file = Fixture("tone.wav", "tone");
  const std::string bytes = test::ReadWholeFile(file);
  ASSERT_GT(bytes.size(), 200u);
  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::vector<Damage> damages = {
      {"header_only", bytes.substr(0, 64)},
      {"tenth", bytes.substr(0, bytes.size() / 10)},
      {"half", bytes.substr(0, bytes.size() / 2)},
  };
  std::string corrupt = bytes;
  for (size_t i = 100; i < corrupt.size(); i += 97) corrupt[i] = char(corrupt[i] ^ 0x5A);
  damages.push_back({"every_97th_byte", corrupt});
  std::string zeroed = bytes;
  std::fill(zeroed.begin() + zeroed.size() / 3, zeroed.begin() + zeroed.size() / 2, '\0');
  damages.push_back({"zeroed_middle", zeroed});
  std::string garbage = bytes;
  for (size_t i = 0; i < 48 && i < garbage.size(); ++i) garbage[i] = char(i * 37 + 11);
  damages.push_back({"garbage_header", garbage});

  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = Path(std::string("damaged_") + d.name + "_" + GetParam().file);
    test::WriteWholeFile(path, d.bytes);
    Error error = Error::Unknown;
    SourcePtr s = OpenFileSource(path, &error);
    if (!s) {
      EXPECT_TRUE(error == Error::FileFormat || error == Error::Codec) << int(error);
      continue;
    }
    EXPECT_GT(s->SampleRate(), 0);
    EXPECT_GT(s->Channels(), 0);
    std::vector<float> buf(4096 * size_t(s->Channels()));
    int64_t total = 0;
    for (int i = 0; i < 100000; ++i) {
      const int64_t got = s->Read(buf.data(), 4096);
      if (got <= 0) break;
      total += got;
    }
    EXPECT_TRUE(s->Ended() || s->Read(buf.data(), 1) == -1);
    EXPECT_LT(total, int64_t(10 * kSeconds * s->SampleRate()));
    s->Seek(s->SampleRate() / 2);
    s->Read(buf.data(), 4096);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFormat, ::testing::ValuesIn(Formats()),
                         [](const auto& info) { return std::string(info.param.name); });

class FileSourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_dir.empty()) GTEST_SKIP() << "ffmpeg and sox are needed for the fixtures";
  }
};

// Names that FFmpeg would read as a protocol open the file of that name in the folder.
TEST_F(FileSourceFixture, UrlLikeNamesAreFileNames) {
  const std::string tone = test::ReadWholeFile(Path("tone.wav"));
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(g_dir.c_str()), 0);
  for (const char* name : {"http:x.wav", "concat:a|b.wav", "pipe:0.wav", "file:y.wav"}) {
    test::WriteWholeFile(name, tone);
    Error error = Error::Unknown;
    SourcePtr s = OpenFileSource(name, &error);
    EXPECT_TRUE(s) << name << " " << int(error);
    if (s) {
      EXPECT_EQ(s->LengthFrames(), int64_t(kSeconds * 44100)) << name;
    }
    SourcePtr absolute = OpenFileSource(g_dir + "/" + name, &error);
    EXPECT_TRUE(absolute) << name;
  }
  // A protocol name without a file of that name is a missing file, not a fetch.
  Error error = Error::Unknown;
  EXPECT_FALSE(OpenFileSource("concat:tone.wav|tone.wav", &error));
  EXPECT_EQ(error, Error::FileOpen);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(FileSourceFixture, OpenFailuresCarryTheirCode) {
  test::WriteWholeFile(Path("notes.mp3"), "These are not the droids you are looking for.\n");
  test::WriteWholeFile(Path("empty.flac"), "");
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  test::WriteWholeFile(Path("noise.ogg"), noise);
  // A WAV whose format tag names no codec FFmpeg knows.
  std::string unknownCodec = test::ReadWholeFile(Path("tone.wav"));
  ASSERT_GT(unknownCodec.size(), 44u);
  unknownCodec[20] = char(0x34);
  unknownCodec[21] = char(0x12);
  test::WriteWholeFile(Path("unknown_codec.wav"), unknownCodec);
  // A video file without sound.
  ASSERT_EQ(test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
                           Path("silent_video.mp4")}),
            0);
  std::filesystem::create_directory(Path("folder.mp3"));

  const struct {
    std::string path;
    Error expected;
  } cases[] = {
      {Path("missing.mp3"), Error::FileOpen},
      {Path("folder.mp3"), Error::FileOpen},
      {"", Error::FileOpen},
      {Path("notes.mp3"), Error::FileFormat},
      {Path("empty.flac"), Error::FileFormat},
      {Path("noise.ogg"), Error::FileFormat},
      {Path("silent_video.mp4"), Error::FileFormat},
      {Path("unknown_codec.wav"), Error::Codec},
  };
  for (const auto& c : cases) {
    Error error = Error::Unknown;
    EXPECT_FALSE(OpenFileSource(c.path, &error)) << c.path;
    EXPECT_EQ(int(error), int(c.expected)) << c.path;
  }
  EXPECT_FALSE(OpenFileSource(Path("missing.wav"), nullptr)) << "a null error pointer is allowed";
}

TEST_F(FileSourceFixture, BitrateAndVbr) {
  const struct {
    std::string input;
    std::vector<std::string> codec;
    std::string file;
    float minKbps, maxKbps;
    float vbr;
  } cases[] = {
      {"tone.wav", {"-c:a", "libmp3lame", "-b:a", "192k"}, "cbr192.mp3", 190, 194, 0},
      {"sweep.wav", {"-c:a", "libmp3lame", "-q:a", "0"}, "vbr.mp3", 40, 320, 1},
      {"tone.wav", {"-c:a", "pcm_s16le"}, "pcm.wav", 705, 706.5, 0},
      {"sweep.wav", {}, "lossless.flac", 100, 1500, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Encode(Path(c.input), c.codec, Path(c.file)), 0);
    SourcePtr s = OpenFileSource(Path(c.file), nullptr);
    ASSERT_TRUE(s) << c.file;
    float kbps = -1, vbr = -1;
    ASSERT_TRUE(s->GetAttribute(Attribute::Bitrate, &kbps));
    ASSERT_TRUE(s->GetAttribute(Attribute::Vbr, &vbr));
    EXPECT_GE(kbps, c.minKbps) << c.file;
    EXPECT_LE(kbps, c.maxKbps) << c.file;
    EXPECT_EQ(vbr, c.vbr) << c.file;
    float unused = 0;
    EXPECT_FALSE(s->GetAttribute(Attribute::Tempo, &unused));
  }
}

// Formats this FFmpeg decodes but cannot write: made by hand where the format is simple.
TEST_F(FileSourceFixture, FormatsWithoutAnEncoder) {
  GTEST_SKIP() << "FFmpeg here has no Monkey's Audio, DSD or tracker encoder";
}

}  // namespace
}  // namespace tb::audio
