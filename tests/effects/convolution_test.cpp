#include "effects/convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "app/text_utils.h"
#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"
#include "signal_support.h"
#include "spoken_support.h"
#include "test_support.h"

using namespace tb::audio;

namespace {

std::vector<float> DecayingNoise(size_t frames, float amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> x(frames);
  for (size_t i = 0; i < frames; ++i) {
    x[i] = amplitude * noise(random) * std::exp(-4.0f * static_cast<float>(i) / frames);
  }
  return x;
}

double Norm(const std::vector<float>& x) {
  double e = 0;
  for (float v : x) e += static_cast<double>(v) * v;
  return std::sqrt(e);
}

// Runs interleaved stereo through the kernel in uneven blocks, as the mixer hands them over.
void RunInBlocks(ConvolutionKernel& kernel, std::vector<float>& stereo, float mix, float gain) {
  const int frames = static_cast<int>(stereo.size() / 2);
  for (int f = 0, step = 1; f < frames; f += step, step = step % 700 + 333) {
    kernel.Process(stereo.data() + 2 * f, std::min(step, frames - f), mix, gain);
  }
}

// A 32-bit float WAV file of one channel.
void WriteFloatWav(const std::string& path, int rate, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 4);
  out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
  u32(16); u16(3); u16(1); u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate) * 4);
  u16(4); u16(32);
  out.write("data", 4); u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

}  // namespace

// A unit impulse comes out as the response, resampled to the stream's rate and scaled to unit
// norm, one block late, on both sides of a mono response.
TEST(ConvolutionKernel, UnitImpulseGivesTheResampledResponse) {
  struct Case { int irRate, streamRate; size_t frames; };
  for (const Case c : {Case{44100, 44100, 1024}, Case{48000, 44100, 3000}, Case{22050, 48000, 2500}}) {
    SCOPED_TRACE(std::to_string(c.irRate) + " -> " + std::to_string(c.streamRate));
    ImpulseResponse ir{c.irRate, DecayingNoise(c.frames, 3.0f, 7), {}};
    ir.right = ir.left;
    ConvolutionKernel kernel(ir, c.streamRate);
    std::vector<float> expected = ResampleChannel(ir.left, c.irRate, c.streamRate);
    const double norm = Norm(expected);
    const size_t total = expected.size() + 3 * ConvolutionKernel::kBlock;
    std::vector<float> stereo(2 * total, 0.0f);
    stereo[0] = stereo[1] = 1.0f;
    RunInBlocks(kernel, stereo, 100, 0);
    for (size_t i = 0; i < total; ++i) {
      const double want = i >= ConvolutionKernel::kBlock && i - ConvolutionKernel::kBlock < expected.size()
                              ? expected[i - ConvolutionKernel::kBlock] / norm : 0.0;
      ASSERT_NEAR(stereo[2 * i], want, 1e-5) << "frame " << i;
      ASSERT_NEAR(stereo[2 * i + 1], want, 1e-5) << "frame " << i;
    }
  }
}

TEST(ConvolutionKernel, ResamplingKeepsTheTone) {
  const std::vector<float> tone = SineFrames(48000, 1000, 48000, {0.5f});
  const std::vector<float> out = ResampleChannel(tone, 48000, 44100);
  EXPECT_EQ(out.size(), 44100u);
  EXPECT_NEAR(ToneAmplitude(out, 1, 0, 1000, 43000, 44100, 1000), 0.5, 0.005);
}

TEST(ConvolutionKernel, MixZeroIsTheDrySignalBitForBit) {
  ImpulseResponse ir{44100, DecayingNoise(5000, 1.0f, 3), DecayingNoise(5000, 1.0f, 4)};
  ConvolutionKernel kernel(ir, 44100);
  std::vector<float> stereo = NoiseFrames(20000, 2, 0.8f, false);
  const std::vector<float> dry = stereo;
  RunInBlocks(kernel, stereo, 0, 12);
  EXPECT_EQ(std::memcmp(stereo.data(), dry.data(), dry.size() * sizeof(float)), 0);
}

// However loud the response, the full wet mix of white noise is no louder than the noise.
TEST(ConvolutionKernel, FullWetMixIsNeverLouderThanDryOnWhiteNoise) {
  ImpulseResponse ir{48000, DecayingNoise(6000, 8.0f, 5), DecayingNoise(6000, 2.0f, 6)};
  ConvolutionKernel kernel(ir, 44100);
  std::vector<float> stereo = NoiseFrames(88200, 2, 0.5f, false, 9);
  const std::vector<float> dry = stereo;
  RunInBlocks(kernel, stereo, 100, 0);
  for (int c = 0; c < 2; ++c) {
    const double wetDb = Db(Rms(stereo, 2, c, 10000, 88200) / Rms(dry, 2, c, 10000, 88200));
    EXPECT_LE(wetDb, 0.2) << "channel " << c;
  }
  // The louder side is at the noise's level, not far under it.
  EXPECT_GT(Db(Rms(stereo, 2, 0, 10000, 88200) / Rms(dry, 2, 0, 10000, 88200)), -1.0);
}

class ImpulseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitEngine(0, 44100));
    folder_ = tb::test::MakeTempDir("convolution");
    ResetConvolution();
    SetEffectParam(static_cast<int>(EffectParamId::ConvolutionMix), 100);
    SetEffectParam(static_cast<int>(EffectParamId::ConvolutionGain), 0);
  }
  void TearDown() override {
    ResetConvolution();
    FreeEngine();
  }
  // The wet output of the callback at frame 1024 for a unit impulse: the response's first sample.
  float FirstWetSample() {
    std::vector<float> stereo(2 * 2048, 0.0f);
    stereo[0] = stereo[1] = 1.0f;
    ConvolutionDsp(0, 0, stereo.data(), static_cast<uint32_t>(stereo.size() * sizeof(float)),
                   ChannelCountUser(2));
    return stereo[2 * 1024];
  }
  std::string folder_;
  SpokenTexts spoken_;
};

TEST_F(ImpulseFiles, BadFilesAreRefusedAndThePreviousResponseStays) {
  const std::string good = folder_ + "/good.wav";
  WriteFloatWav(good, 44100, {-0.25f, 0.0f, 0.0f});  // normalised to -1
  ASSERT_EQ(LoadImpulseResponse(PathToWide(good)), ImpulseLoad::Loaded);
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! Impulse response loaded"});

  const std::string empty = folder_ + "/empty.wav", text = folder_ + "/notes.wav",
                    silent = folder_ + "/nothing.wav", tooLong = folder_ + "/long.wav";
  std::ofstream(empty).close();
  std::ofstream(text) << "not a sound at all, just some words in a file\n";
  WriteFloatWav(silent, 44100, {});
  WriteFloatWav(tooLong, 8000, std::vector<float>(8000 * 30, 0.1f));  // 30 s
  struct Case { std::string path; ImpulseLoad result; const char* message; };
  const Case cases[] = {
      {folder_ + "/missing.wav", ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {empty, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {text, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {silent, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},  // no samples
      {tooLong, ImpulseLoad::TooLong, "! The impulse response is too long to play in real time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ImpulseLoad result = LoadImpulseResponse(PathToWide(c.path));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{c.message});
  }
  ASSERT_TRUE(PrepareConvolutionForStream(44100));
  EXPECT_NEAR(FirstWetSample(), -1.0f, 1e-5);
}

// A response loaded while a stream plays reaches it whole at the next block; a new stream
// starts with empty tails.
TEST_F(ImpulseFiles, ANewResponseIsTakenBetweenBlocks) {
  const std::string first = folder_ + "/first.wav", second = folder_ + "/second.wav";
  WriteFloatWav(first, 44100, {0.5f});
  WriteFloatWav(second, 22050, std::vector<float>(100, 0.0f));
  ASSERT_EQ(LoadImpulseResponse(PathToWide(first)), ImpulseLoad::Loaded);
  ASSERT_TRUE(PrepareConvolutionForStream(44100));
  EXPECT_NEAR(FirstWetSample(), 1.0f, 1e-5);
  // A silent second response scales to nothing.
  ASSERT_EQ(LoadImpulseResponse(PathToWide(second)), ImpulseLoad::Loaded);
  EXPECT_NEAR(FirstWetSample(), 0.0f, 1e-6);
  CollectRetiredConvolution();
}
