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

#include "dsd_fixture.h"
#include "test_support.h"

namespace tb::audio {
namespace {

constexpr double kSeconds = 2.0;
constexpr double kToneHz = 1000.0;

// FFmpeg decodes Monkey's Audio but cannot write it: its files come from the Java encoder of
// libjmac-java.
enum class Encoder { Ffmpeg, Jmac };

const char* const kJmacJar = "/usr/share/java/jmac.jar";

struct Format {
  const char* name;
  const char* file;                // output name, its extension chooses the container
  std::vector<std::string> codec;  // ffmpeg options that choose the encoder
  int rate;                        // rate the decoded file has
  double lengthToleranceMs;
  Encoder encoder = Encoder::Ffmpeg;
};

// The encoders of this FFmpeg. WMA's encoder drops the last partial block, so its files are
// shorter than the input by up to one block (2048 frames), and its container counts the length
// from a first timestamp of 0 while the audio is stamped from the preroll's end: 47 ms short. MP2 and raw AAC (ADTS) carry no
// count of the encoder's priming and padding, and their length is estimated from the bitrate
// until the end is decoded. AAC is encoded without noise substitution: the decoder fills those
// bands from a noise generator whose state depends on everything decoded before, so after a seek
// they differ from a straight read by design, and by as much as the signal near the sweep's end.
const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"wav", "tone.wav", {"-c:a", "pcm_s16le"}, 44100, 0.1},
      {"wav_float", "tone_f32.wav", {"-c:a", "pcm_f32le"}, 44100, 0.1},
      {"aiff", "tone.aiff", {}, 44100, 0.1},
      {"flac", "tone.flac", {}, 44100, 0.1},
      {"flac24", "tone24.flac", {"-sample_fmt", "s32"}, 44100, 0.1},
      {"mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 3},
      {"mp3_vbr", "tone_vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, 44100, 3},
      {"m4a", "tone.m4a", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "128k"}, 44100, 3},
      {"ogg", "tone.ogg", {"-c:a", "libvorbis"}, 44100, 5},
      {"opus", "tone.opus", {"-c:a", "libopus"}, 48000, 3},
      {"wma", "tone.wma", {"-c:a", "wmav2"}, 44100, 5},
      {"wavpack", "tone.wv", {"-c:a", "wavpack"}, 44100, 0.1},
      {"tta", "tone.tta", {"-c:a", "tta"}, 44100, 0.1},
      // Above what the tempo stream takes: delivered at half the rate.
      {"wav_384k", "tone_384k.wav", {"-ar", "384000", "-c:a", "pcm_s24le"}, 192000, 0.1},
      {"alac", "tone_alac.m4a", {"-c:a", "alac"}, 44100, 0.1},
      {"mp2", "tone.mp2", {"-c:a", "mp2"}, 44100, 30},
      {"aac_adts", "tone.aac", {"-c:a", "aac", "-aac_pns", "0"}, 44100, 60},
      {"ape", "tone.ape", {}, 44100, 0.1, Encoder::Jmac},
  };
  return formats;
}

std::string g_dir;

bool HaveFixtureTools() { return test::HasTool("ffmpeg") && test::HasTool("sox"); }

bool HaveEncoder(Encoder encoder) {
  return encoder == Encoder::Ffmpeg || (test::HasTool("java") && access(kJmacJar, R_OK) == 0);
}

int Encode(const std::string& input, const std::vector<std::string>& codec,
           const std::string& output) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", input};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(output);
  return test::RunTool(argv);
}

// True when the output was written. The Java encoder ends with 0 even when it fails, so the
// output's presence is what tells.
bool EncodeFormat(const std::string& input, const Format& f, const std::string& output) {
  if (f.encoder == Encoder::Ffmpeg) return Encode(input, f.codec, output) == 0;
  // "c2000": the normal compression level.
  return test::RunTool({"java", "-cp", kJmacJar, "davaguine.jmac.core.jmacu", "c2000", input,
                        output}) == 0 &&
         std::filesystem::exists(output);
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
    if (!HaveEncoder(GetParam().encoder)) {
      GTEST_SKIP() << "java and libjmac-java are needed for " << GetParam().name;
    }
  }
  // The input encoded to this format under a name with a tag, made once.
  std::string Fixture(const std::string& input, const std::string& tag) {
    const Format& f = GetParam();
    const std::string out = Path(tag + "_" + f.file);
    if (!std::filesystem::exists(out)) {
      EXPECT_TRUE(EncodeFormat(Path(input), f, out)) << f.name;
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
  // Forward, backward, to the start, near the end, into the last frame (which the WMA
  // decoder gives without a timestamp), and twice to the same place.
  for (double at : {0.73, 0.21, 0.0, 1.9, 1.9, 1.98, 1.3337}) {
    const int64_t target = int64_t(at * f.rate);
    ASSERT_TRUE(s->Seek(target)) << at;
    EXPECT_EQ(s->PositionFrames(), target);
    EXPECT_FALSE(s->Ended());
    const int64_t n = s->Read(got.data(), window);
    // Up to the end, within the millisecond some containers stamp.
    ASSERT_NEAR(double(n), double(std::min(window, total - target)), f.rate / 1000) << at;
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
  // The end itself is a valid place (within the millisecond some containers stamp); past it
  // is not.
  ASSERT_TRUE(s->Seek(total));
  EXPECT_LE(s->Read(got.data(), window), f.rate / 1000);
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

// The source serves the tag blocks of its file; a kind the file lacks gives none.
TEST_F(FileSourceFixture, TagsOfTheFile) {
  ASSERT_EQ(Encode(Path("tone.wav"),
                   {"-c:a", "libmp3lame", "-metadata", "title=Tone Title", "-id3v2_version", "3"},
                   Path("tagged.mp3")),
            0);
  ASSERT_EQ(Encode(Path("tone.wav"), {"-metadata", "ARTIST=Sine Artist"}, Path("tagged.flac")), 0);
  SourcePtr mp3 = OpenFileSource(Path("tagged.mp3"), nullptr);
  ASSERT_TRUE(mp3);
  const std::string* id3 = mp3->Tag(TagKind::Id3v2);
  ASSERT_TRUE(id3);
  EXPECT_EQ(id3->substr(0, 3), "ID3");
  EXPECT_NE(id3->find("Tone Title"), std::string::npos);
  EXPECT_FALSE(mp3->Tag(TagKind::Ogg));

  SourcePtr flac = OpenFileSource(Path("tagged.flac"), nullptr);
  ASSERT_TRUE(flac);
  const std::string* comments = flac->Tag(TagKind::Ogg);
  ASSERT_TRUE(comments);
  EXPECT_NE(comments->find(std::string("ARTIST=Sine Artist\0", 19)), std::string::npos);
  EXPECT_FALSE(flac->Tag(TagKind::Id3v2));
}

// A video file of a format the player opens as audio (".mp4") gives its sound track.
TEST_F(FileSourceFixture, VideoFileGivesItsSound) {
  ASSERT_EQ(test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:rate=10:duration=2", "-i", Path("stereo.wav"),
                           "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac",
                           "-shortest", Path("clip.mp4")}),
            0);
  SourcePtr s = OpenFileSource(Path("clip.mp4"), nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Channels(), 2);
  const std::vector<float> all = ReadAll(*s, 4096);
  EXPECT_GT(ToneShare(Channel(all, 2, 0), 1000, s->SampleRate()), 0.9);
  EXPECT_NEAR(double(all.size()) / 2 / s->SampleRate(), kSeconds, 0.05);
}

uint64_t LoadLe64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}
void StoreLe64(std::string* s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*s)[at + i] = char(v >> (8 * i));
}
uint32_t LoadBe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}
void StoreBe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (8 * (3 - i)));
}

// The ASF file properties say the file plays half a second less (play duration, 100 ns units).
bool ShortenAsf(std::string* file) {
  const std::string guid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  const size_t at = file->find(guid);
  if (at == std::string::npos) return false;
  const size_t playDuration = at + 24 + 16 + 8 + 8 + 8;
  StoreLe64(file, playDuration, LoadLe64(*file, playDuration) - 5000000);
  return true;
}

// The MP4 track's media header says it lasts half a second less (version 0 box).
bool ShortenMp4(std::string* file) {
  const size_t at = file->find("mdhd");
  if (at == std::string::npos || (*file)[at + 4] != 0) return false;
  const uint32_t timescale = LoadBe32(*file, at + 16);
  StoreBe32(file, at + 20, LoadBe32(*file, at + 20) - timescale / 2);
  return true;
}

// A container that announces less than its packets hold: the source says the real length
// from the start and plays every sample.
TEST_F(FileSourceFixture, ContainersThatUndercountPlayToTheirLastSample) {
  const struct {
    const char* file;
    std::vector<std::string> codec;
    bool (*shorten)(std::string*);
  } cases[] = {
      {"short.wma", {"-c:a", "wmav2"}, ShortenAsf},
      {"short.m4a", {"-c:a", "alac"}, ShortenMp4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Encode(Path("tone.wav"), c.codec, Path(c.file)), 0);
    std::string bytes = test::ReadWholeFile(Path(c.file));
    ASSERT_TRUE(c.shorten(&bytes));
    test::WriteWholeFile(Path(c.file), bytes);
    SourcePtr s = OpenFileSource(Path(c.file), nullptr);
    ASSERT_TRUE(s);
    const int rate = s->SampleRate();
    EXPECT_NEAR(double(s->LengthFrames()) / rate, kSeconds, 0.005);
    const std::vector<float> all = ReadAll(*s, 4096);
    EXPECT_EQ(int64_t(all.size()), s->LengthFrames());
    EXPECT_NEAR(double(all.size()) / rate, kSeconds, 0.005);
    const std::vector<float> lastPart(all.end() - rate / 4, all.end() - rate / 100);
    EXPECT_GT(ToneShare(lastPart, kToneHz, rate), 0.5) << "the end of the tone is heard";
    // Its last part is a place to seek to like any other.
    ASSERT_TRUE(s->Seek(s->LengthFrames() - rate / 10));
    std::vector<float> got(static_cast<size_t>(rate));
    EXPECT_NEAR(double(s->Read(got.data(), rate)), rate / 10, rate / 1000);
  }
}

// Only moving pictures make a video: sound in a video container, and cover art beside the sound,
// is audio.
TEST_F(FileSourceFixture, VideoIsToldByTheStreamsNotTheName) {
  ASSERT_EQ(test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:rate=1:duration=1", "-frames:v", "1",
                           Path("cover.png")}),
            0);
  const std::vector<std::string> tone = {"-i", Path("stereo.wav")};
  const std::vector<std::string> cover = {"-i", Path("cover.png"), "-map", "0:a", "-map", "1:v",
                                          "-disposition:v", "attached_pic"};
  const std::vector<std::string> film = {"-f", "lavfi", "-i",
                                         "testsrc=size=64x48:rate=10:duration=2", "-map", "0:a",
                                         "-map", "1:v", "-c:v", "mpeg4"};
  const struct {
    const char* file;
    std::vector<std::string> inputs;
    std::vector<std::string> codec;
    bool video;
  } cases[] = {
      {"opus_only.webm", {}, {"-c:a", "libopus"}, false},
      {"vorbis_only.webm", {}, {"-c:a", "libvorbis"}, false},
      {"flac_only.mkv", {}, {"-c:a", "flac"}, false},
      {"opus_only.mka", {}, {"-c:a", "libopus"}, false},
      {"with_cover.m4a", cover, {"-c:a", "aac", "-c:v", "png"}, false},
      {"with_cover.mp3", cover, {"-c:a", "libmp3lame", "-c:v", "png"}, false},
      {"with_cover.mkv",
       {"-attach", Path("cover.png"), "-metadata:s:t", "mimetype=image/png"},
       {"-c:a", "flac"},
       false},
      {"film.mkv", film, {"-c:a", "libvorbis"}, true},
      {"film.webm", film, {"-c:a", "libopus", "-c:v", "libvpx", "-deadline", "realtime"}, true},
      {"film.mp4", film, {"-c:a", "aac"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), tone.begin(), tone.end());
    argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
    argv.insert(argv.end(), c.codec.begin(), c.codec.end());
    argv.push_back(Path(c.file));
    ASSERT_EQ(test::RunTool(argv), 0);
    EXPECT_EQ(FileHasVideo(Path(c.file)), c.video);
    // Either way the sound plays.
    SourcePtr s = OpenFileSource(Path(c.file), nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Channels(), 2);
    EXPECT_NEAR(double(ReadAll(*s, 4096).size()) / 2 / s->SampleRate(), kSeconds, 0.05);
  }
  EXPECT_FALSE(FileHasVideo(Path("missing.mkv")));
  EXPECT_FALSE(FileHasVideo(""));
  test::WriteWholeFile(Path("text.mkv"), "not a film");
  EXPECT_FALSE(FileHasVideo(Path("text.mkv")));
}

// Formats this FFmpeg decodes but cannot write are made by hand.

void PutBe(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(char(v >> (8 * i)));
}

constexpr int kDsdRate = test::kDsd64Rate;

std::string DsdTone(double seconds, bool lsbFirst) {
  return test::DsdTone(seconds, kToneHz, lsbFirst);
}

std::string DffChunk(const std::string& id, const std::string& body) {
  std::string c = id;
  PutBe(&c, body.size(), 8);
  c += body;
  if (body.size() % 2) c.push_back('\0');
  return c;
}

// DSDIFF: a big-endian "FRM8" form with version, properties and the sound data, MSB first.
std::string DffFile(double seconds) {
  std::string fver;
  PutBe(&fver, 0x01050000, 4);
  std::string fs;
  PutBe(&fs, kDsdRate, 4);
  std::string chnl;
  PutBe(&chnl, 1, 2);
  chnl += "C   ";
  std::string cmpr = "DSD ";
  const std::string name = "not compressed";
  cmpr.push_back(char(name.size()));
  cmpr += name;
  if (cmpr.size() % 2) cmpr.push_back('\0');
  const std::string prop = "SND " + DffChunk("FS  ", fs) + DffChunk("CHNL", chnl) +
                           DffChunk("CMPR", cmpr);
  const std::string form = "DSD " + DffChunk("FVER", fver) + DffChunk("PROP", prop) +
                           DffChunk("DSD ", DsdTone(seconds, false));
  return DffChunk("FRM8", form);
}

// A ProTracker module of one pattern: 64 rows at speed 6 and 125 BPM (7.68 s), a looped
// square-wave sample struck on the first row.
std::string ModFile() {
  std::string f(20, '\0');
  for (int i = 0; i < 31; ++i) {
    std::string sample(22, '\0');
    const bool used = i == 0;
    PutBe(&sample, used ? 16 : 0, 2);  // length in words
    sample.push_back(0);                // finetune
    sample.push_back(char(used ? 64 : 0));
    PutBe(&sample, 0, 2);  // loop start
    PutBe(&sample, used ? 16 : 1, 2);  // loop length in words
    f += sample;
  }
  f.push_back(1);    // song length
  f.push_back(127);
  f += std::string(128, '\0');
  f += "M.K.";
  std::string pattern(64 * 4 * 4, '\0');
  const int period = 428;  // C-2
  pattern[0] = char(period >> 8);
  pattern[1] = char(period & 0xFF);
  pattern[2] = char(0x10);  // sample 1 (low nibble of the sample number in the high nibble)
  f += pattern;
  for (int i = 0; i < 32; ++i) f.push_back(char(i < 16 ? 100 : -100));
  return f;
}

TEST_F(FileSourceFixture, HandMadeDsdAndTrackerFiles) {
  test::WriteWholeFile(Path("tone.dsf"), test::DsfFile(kSeconds, kToneHz));
  test::WriteWholeFile(Path("tone.dff"), DffFile(kSeconds));
  test::WriteWholeFile(Path("square.mod"), ModFile());
  for (const char* name : {"tone.dsf", "tone.dff"}) {
    Error error = Error::Unknown;
    SourcePtr s = OpenFileSource(Path(name), &error);
    ASSERT_TRUE(s) << name << " " << int(error);
    const int rate = s->SampleRate();
    // The decoders give one frame per byte (352.8 kHz), halved to what the tempo stream takes.
    EXPECT_EQ(rate, kDsdRate / 16) << name;
    EXPECT_EQ(s->Channels(), 1);
    EXPECT_NEAR(s->LengthFrames() * 1000.0 / rate, kSeconds * 1000, 3) << name;
    const std::vector<float> all = ReadAll(*s, 8192);
    EXPECT_EQ(int64_t(all.size()), s->LengthFrames());
    // The modulator's noise lies far above the audio band: the tone stands out of it.
    EXPECT_GT(ToneShare(all, kToneHz, rate), 100 * ToneShare(all, 1700, rate)) << name;
    ASSERT_TRUE(s->Seek(rate));
    EXPECT_EQ(s->PositionFrames(), rate);
  }

  Error error = Error::Unknown;
  SourcePtr mod = OpenFileSource(Path("square.mod"), &error);
  ASSERT_TRUE(mod) << int(error);
  EXPECT_GT(mod->SampleRate(), 0);
  EXPECT_NEAR(double(mod->LengthFrames()) / mod->SampleRate(), 7.68, 0.05);
  const std::vector<float> all = ReadAll(*mod, 4096);
  EXPECT_NEAR(double(all.size()) / mod->Channels() / mod->SampleRate(), 7.68, 0.05);
  EXPECT_GT(*std::max_element(all.begin(), all.end()), 0.01f) << "the module is heard";
}

}  // namespace
}  // namespace tb::audio
