#include "effects/convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "app/text_utils.h"
#include "build_gate_support.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"
#include "platform/audio/capture.h"
#include "played_stream_support.h"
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

// Runs interleaved stereo through the kernel in uneven blocks, as the mixer hands them over.
void RunInBlocks(ConvolutionKernel& kernel, std::vector<float>& stereo, float mix, float gain) {
  const int frames = static_cast<int>(stereo.size() / 2);
  for (int f = 0, step = 1; f < frames; f += step, step = step % 700 + 333) {
    kernel.Process(stereo.data() + 2 * f, std::min(step, frames - f), mix, gain);
  }
}


}  // namespace

namespace {

// The largest |H(f)| of `h` on a grid four times as fine as its length.
double SpectrumPeak(const std::vector<float>& h) {
  const size_t points = 8 * h.size();
  double peak = 0;
  for (size_t k = 0; k <= points / 2; ++k) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * double(k) / double(points));
    std::complex<double> turn = 1.0, sum = 0.0;
    for (float v : h) {
      sum += double(v) * turn;
      turn *= step;
    }
    peak = std::max(peak, std::abs(sum));
  }
  return peak;
}

}  // namespace

// A unit impulse comes out as the response, resampled to the stream's rate and scaled so that
// the peak of its spectrum is 1, one block late, on both sides of a mono response.
TEST(ConvolutionKernel, UnitImpulseGivesTheResampledResponse) {
  struct Case { int irRate, streamRate; size_t frames; };
  for (const Case c : {Case{44100, 44100, 1024}, Case{48000, 44100, 3000}, Case{22050, 48000, 2500}}) {
    SCOPED_TRACE(std::to_string(c.irRate) + " -> " + std::to_string(c.streamRate));
    ImpulseResponse ir{c.irRate, DecayingNoise(c.frames, 3.0f, 7), {}};
    ir.right = ir.left;
    ConvolutionKernel kernel(MakeConvolutionSpectra(ir, c.streamRate));
    std::vector<float> expected = ResampleChannel(ir.left, c.irRate, c.streamRate);
    const double peak = SpectrumPeak(expected);
    const size_t total = expected.size() + 3 * ConvolutionKernel::kBlock;
    std::vector<float> stereo(2 * total, 0.0f);
    stereo[0] = stereo[1] = 1.0f;
    RunInBlocks(kernel, stereo, 100, 0);
    for (size_t i = 0; i < total; ++i) {
      const double want = i >= ConvolutionKernel::kBlock && i - ConvolutionKernel::kBlock < expected.size()
                              ? expected[i - ConvolutionKernel::kBlock] / peak : 0.0;
      ASSERT_NEAR(stereo[2 * i], want, 2e-3 * std::fabs(want) + 1e-5) << "frame " << i;
      ASSERT_NEAR(stereo[2 * i + 1], want, 2e-3 * std::fabs(want) + 1e-5) << "frame " << i;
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
  ConvolutionKernel kernel(MakeConvolutionSpectra(ir, 44100));
  std::vector<float> stereo = NoiseFrames(20000, 2, 0.8f, false);
  const std::vector<float> dry = stereo;
  RunInBlocks(kernel, stereo, 0, 12);
  EXPECT_EQ(std::memcmp(stereo.data(), dry.data(), dry.size() * sizeof(float)), 0);
}

namespace {

// A room ringing at 1 kHz (a sine dying away over a third of a second), the louder side far
// louder than the other.
ImpulseResponse RingingRoom(int rate) {
  ImpulseResponse ir{rate, {}, {}};
  for (int n = 0; n < rate / 3; ++n) {
    const double ring = std::exp(-8.0 * n / rate) * std::sin(2 * M_PI * 1000.0 * n / rate);
    ir.left.push_back(static_cast<float>(4.0 * ring));
    ir.right.push_back(static_cast<float>(0.5 * ring));
  }
  return ir;
}

}  // namespace

// However the response rings, the full wet mix is no louder than the dry sound at any frequency:
// a tone at -9 dBFS at the room's resonance comes out at its own level (on white noise, a
// normalisation by the response's energy let it out 36 dB louder, clipped), white noise under
// its own level.
TEST(ConvolutionKernel, FullWetMixIsNeverLouderThanDry) {
  const float level = std::pow(10.0f, -9.0f / 20.0f);
  struct Case { int irRate, streamRate; };
  for (const Case c : {Case{48000, 48000}, Case{44100, 48000}, Case{48000, 44100}}) {
    SCOPED_TRACE(std::to_string(c.irRate) + " -> " + std::to_string(c.streamRate));
    const int frames = 2 * c.streamRate;
    ConvolutionKernel kernel(MakeConvolutionSpectra(RingingRoom(c.irRate), c.streamRate));
    std::vector<float> tone = SineFrames(c.streamRate, 1000, static_cast<size_t>(frames), {level, level});
    RunInBlocks(kernel, tone, 100, 0);
    const size_t settled = static_cast<size_t>(c.streamRate);  // the room rings in for 1/3 s
    EXPECT_LE(Peak(tone, 2, 0, settled, static_cast<size_t>(frames)), 1.01 * level);
    // The resonance's peak is the loudest the response lets out: the tone passes at about its own
    // level, not far under it.
    EXPECT_GT(ToneAmplitude(tone, 2, 0, settled, static_cast<size_t>(frames), c.streamRate, 1000), 0.95 * level);
    EXPECT_LT(Peak(tone, 2, 1, settled, static_cast<size_t>(frames)), 0.2 * level);  // the same scale

    std::vector<float> noise = NoiseFrames(static_cast<size_t>(frames), 2, 0.5f, false, 9);
    const std::vector<float> dry = noise;
    ConvolutionKernel noiseKernel(
        MakeConvolutionSpectra(ImpulseResponse{c.irRate, DecayingNoise(6000, 8.0f, 5), DecayingNoise(6000, 2.0f, 6)},
                               c.streamRate));
    RunInBlocks(noiseKernel, noise, 100, 0);
    for (int side = 0; side < 2; ++side) {
      EXPECT_LE(Db(Rms(noise, 2, side, 10000, static_cast<size_t>(frames)) /
                   Rms(dry, 2, side, 10000, static_cast<size_t>(frames))),
                0.0)
          << "side " << side;
    }
  }
}

// A response whose tail falls below the smallest normal float, after a burst of noise: ten
// seconds of silence later nothing that comes out is a NaN, an infinity or a denormal, and the
// reverb has died away to exact zeros.
TEST(ConvolutionKernel, SilenceAfterSoundEndsInExactZeros) {
  std::vector<float> tail(20000);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (size_t i = 0; i < tail.size(); ++i) {
    tail[i] = noise(random) * std::pow(10.0f, -45.0f * static_cast<float>(i) / tail.size());
  }
  ImpulseResponse ir{44100, tail, tail};
  for (const float mix : {30.0f, 100.0f}) {
    SCOPED_TRACE(mix);
    ConvolutionKernel kernel(MakeConvolutionSpectra(ir, 44100));
    std::vector<float> stereo = NoiseFrames(4410, 2, 1e-3f, false, 2);
    stereo.resize(stereo.size() + 2 * 441000, 0.0f);
    RunInBlocks(kernel, stereo, mix, 6);
    for (size_t i = 0; i < stereo.size(); ++i) {
      const int kind = std::fpclassify(stereo[i]);
      ASSERT_TRUE(kind == FP_ZERO || kind == FP_NORMAL) << "sample " << i << ": " << stereo[i];
    }
    const size_t quiet = 2 * (4410 + tail.size() + 2 * ConvolutionKernel::kBlock);
    EXPECT_TRUE(std::all_of(stereo.begin() + static_cast<long>(quiet), stereo.end(),
                            [](float v) { return v == 0.0f; }));
  }
}

// The fixture's files and what was said about them.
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

// Files refused by their size or header are refused at once; the others are read on the effect
// worker, and what the reading finds wrong is said then. The previous response stays.
TEST_F(ImpulseFiles, BadFilesAreRefusedAndThePreviousResponseStays) {
  const std::string good = folder_ + "/good.wav";
  WriteFloatWav(good, 44100, {-0.25f, 0.0f, 0.0f});  // normalised to -1
  ASSERT_EQ(LoadImpulseResponse(PathToWide(good)), ImpulseLoad::Reading);
  FinishEffectBuilds();
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! Impulse response loaded"});
  ASSERT_TRUE(HasImpulseResponse());

  const std::string empty = folder_ + "/empty.wav", text = folder_ + "/notes.wav",
                    noSamples = folder_ + "/nothing.wav", silent = folder_ + "/silent.wav",
                    tooLong = folder_ + "/long.wav", fifo = folder_ + "/pipe.wav";
  std::ofstream(empty).close();
  std::ofstream(text) << "not a sound at all, just some words in a file\n";
  WriteFloatWav(noSamples, 44100, {});
  WriteFloatWav(silent, 44100, std::vector<float>(5000, 0.0f));
  WriteFloatWav(tooLong, 8000, std::vector<float>(8000 * 30, 0.1f));  // 30 s
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it to read would wait for a writer
  struct Case { std::string path; ImpulseLoad checked; const char* message; };
  const Case cases[] = {
      {folder_ + "/missing.wav", ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {folder_, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {fifo, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {empty, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {text, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {noSamples, ImpulseLoad::CannotOpen, "! Cannot open the impulse response file"},
      {silent, ImpulseLoad::Reading, "! The impulse response file is empty"},
      {tooLong, ImpulseLoad::TooLong, "! The impulse response is too long to play in real time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LoadImpulseResponse(PathToWide(c.path)), c.checked);
    FinishEffectBuilds();
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{c.message});
  }
  ASSERT_TRUE(PrepareConvolutionForStream(44100));
  FinishEffectBuilds();  // the response came before any stream
  EXPECT_NEAR(FirstWetSample(), -1.0f, 1e-5);
}

namespace {

// A float WAV file holding `bytes` of samples of silence, written sparse: quick to make, however
// large.
void SilentFloatWav(const std::string& path, int rate, int channels, uint32_t bytes) {
  WriteFloatWav(path, rate, {}, channels);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  const uint32_t riff = 36 + bytes;
  out.seekp(4);
  out.write(reinterpret_cast<const char*>(&riff), 4);
  out.seekp(40);
  out.write(reinterpret_cast<const char*>(&bytes), 4);
  out.close();
  std::filesystem::resize_file(path, 44 + static_cast<uintmax_t>(bytes));
}

}  // namespace

// Files too large or too long are refused by their size or header before any of it is decoded:
// a file over 100 MiB by its size, a 96 MB response (over four minutes) by its header.
TEST_F(ImpulseFiles, LargeFilesAreRefusedBeforeTheyAreRead) {
  const std::string huge = folder_ + "/huge.wav", minutes = folder_ + "/minutes.wav";
  SilentFloatWav(huge, 8000, 1, 108 * 1024 * 1024);
  SilentFloatWav(minutes, 48000, 2, 96 * 1000 * 1000);
  struct Case { std::string path; ImpulseLoad result; const char* message; };
  for (const Case& c : {Case{huge, ImpulseLoad::TooLarge, "! The impulse response file is too large"},
                        Case{minutes, ImpulseLoad::TooLong,
                             "! The impulse response is too long to play in real time"}}) {
    SCOPED_TRACE(c.path);
    HeldEffectBuilds held;  // nothing may reach the worker
    EXPECT_EQ(LoadImpulseResponse(PathToWide(c.path)), c.result);
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{c.message});
    EXPECT_EQ(held.Arrivals(), 0);
    EXPECT_FALSE(HasImpulseResponse());
  }
}

// The file is read on the effect worker: the caller goes on at once, and the response is there
// once the reading is taken in. At start-up a good file loads without a word; a bad one is said.
TEST_F(ImpulseFiles, TheFileIsReadOnTheWorkerAndAtStartOnlyAFailureIsSaid) {
  const std::string good = folder_ + "/réverb 大聖堂.wav";
  WriteFloatWav(good, 48000, {0.5f, 0.25f});
  {
    HeldEffectBuilds held;
    EXPECT_EQ(LoadImpulseResponse(PathToWide(good), true), ImpulseLoad::Reading);
    held.WaitForArrivals(1);
    EXPECT_FALSE(HasImpulseResponse());
  }
  EXPECT_TRUE(HasImpulseResponse());
  EXPECT_TRUE(spoken_.Take().empty());
  EXPECT_EQ(LoadImpulseResponse(PathToWide(folder_ + "/gone.wav"), true), ImpulseLoad::CannotOpen);
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! Cannot open the impulse response file"});
  EXPECT_TRUE(HasImpulseResponse());
}

namespace {

// A stream procedure playing a fixed block of frames once.
struct Feed {
  std::vector<float> samples;
  size_t at = 0;
};

uint32_t FeedProc(Handle, float* buffer, uint32_t bytes, void* user) {
  auto* feed = static_cast<Feed*>(user);
  const size_t n = std::min<size_t>(bytes / sizeof(float), feed->samples.size() - feed->at);
  std::memcpy(buffer, feed->samples.data() + feed->at, n * sizeof(float));
  feed->at += n;
  const auto written = static_cast<uint32_t>(n * sizeof(float));
  return feed->at == feed->samples.size() ? written | kStreamProcEnd : written;
}

}  // namespace

// The reverb on a playing stream of the capturing output, as the listener hears it.
class ConvolutionOnAStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCaptureEngine(44100));
    folder_ = tb::test::MakeTempDir("convolution-stream");
    ResetConvolution();
    ResetEffectParams();
    g_dspGroupEnabled.fill(false);
    g_effectChain = {};
    SetEffectParam(static_cast<int>(EffectParamId::ConvolutionMix), 100);
    SetEffectParam(static_cast<int>(EffectParamId::ConvolutionGain), 0);
  }
  void TearDown() override {
    Close();
    g_dspGroupEnabled.fill(false);
    ResetConvolution();
    FreeEngine();
  }
  // A stream of `frames` frames of silence with unit impulses at `impulses` and its chain, paused
  // until Render (the engine processes half a second ahead of what is heard).
  void Open(size_t frames, const std::vector<size_t>& impulses) {
    Close();
    feed_.samples.assign(2 * frames, 0.0f);
    for (size_t at : impulses) feed_.samples[2 * at] = feed_.samples[2 * at + 1] = 1.0f;
    feed_.at = 0;
    g_testStream = CreateProcStream(44100, 2, 0, FeedProc, &feed_);
    ASSERT_NE(g_testStream, 0u);
    ApplyEffectChain();
  }
  void Close() {
    RemoveEffectChain();
    if (g_testStream != 0) FreeStream(g_testStream);
    g_testStream = 0;
  }
  // The next `frames` frames heard, left channel.
  std::vector<float> Render(int frames) {
    EXPECT_TRUE(Play(g_testStream, false));
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int done = 0; done < frames;) {
      const int n = std::min(1000, frames - done);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (BufferedFrames(g_testStream) < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(CaptureRender(out.data() + 2 * done, n), n);
      done += n;
    }
    std::vector<float> left(static_cast<size_t>(frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
    return left;
  }
  std::string Wav(const std::string& name, std::vector<float> samples) {
    const std::string path = folder_ + "/" + name;
    WriteFloatWav(path, 44100, samples);
    return path;
  }
  // Loads the response and takes it in once it is read.
  bool Load(const std::string& path, bool quiet = true) {
    if (LoadImpulseResponse(PathToWide(path), quiet) != ImpulseLoad::Reading) return false;
    FinishEffectBuilds();
    return HasImpulseResponse();
  }
  Feed feed_;
  std::string folder_;
  SpokenTexts spoken_;
};

// A stream at a rate the response has no spectra for starts at once without the reverb, which
// comes in once they are made on the effect worker.
TEST_F(ConvolutionOnAStream, AStreamAtANewRateStartsDryAndTheReverbFollows) {
  constexpr int kBlock = ConvolutionKernel::kBlock;
  // Loaded before any stream: its spectra are made for 48 kHz.
  ASSERT_TRUE(Load(Wav("first.wav", {0.0f, 0.5f})));
  g_dspGroupEnabled[6] = true;
  {
    HeldEffectBuilds held;
    Open(3 * 44100, {1000, 88200});
    held.WaitForArrivals(1);
    EXPECT_NE(g_effectChain.convolutionDsp, 0u);
    const std::vector<float> heard = Render(10000);
    EXPECT_EQ(heard[1000], 1.0f);  // dry, though the mix is all wet
    EXPECT_EQ(heard[1000 + kBlock + 1], 0.0f);
  }  // let through and taken in
  const std::vector<float> heard = Render(90000);
  EXPECT_NEAR(heard[88200 - 10000], 0.0f, 1e-6);
  EXPECT_NEAR(heard[88200 + kBlock + 1 - 10000], 1.0f, 1e-5);
  EXPECT_TRUE(spoken_.Take().empty());
}

// A kernel made on the worker for a response that another replaced meanwhile is dropped.
TEST_F(ConvolutionOnAStream, AKernelOfAReplacedResponseIsDropped) {
  constexpr int kBlock = ConvolutionKernel::kBlock;
  ASSERT_TRUE(Load(Wav("first.wav", {0.0f, 0.5f})));
  g_dspGroupEnabled[6] = true;
  {
    HeldEffectBuilds held;
    Open(3 * 44100, {88200});
    held.WaitForArrivals(1);
    ASSERT_EQ(LoadImpulseResponse(PathToWide(Wav("second.wav", {0.0f, 0.0f, 0.0f, -0.5f})), true),
              ImpulseLoad::Reading);
  }
  const std::vector<float> heard = Render(90000);
  EXPECT_NEAR(heard[88200 + kBlock + 3], -1.0f, 1e-5);
  EXPECT_NEAR(heard[88200 + kBlock + 1], 0.0f, 1e-6);
}

// A kernel handed over while the stream plays takes the sound from dry to wet gradually: with a
// response of one delayed echo, the dry tone turns into the echo's without a step larger than
// the tone's own and what the fade adds in a frame (a switch at once would step by the tone's
// whole swing).
TEST(ConvolutionKernel, AKernelFadedInGlidesFromDryToWet) {
  constexpr int kBlock = ConvolutionKernel::kBlock;
  constexpr int kEcho = 50;
  std::vector<float> echo(kEcho + 1, 0.0f);
  echo[kEcho] = 1.0f;
  ConvolutionKernel kernel(MakeConvolutionSpectra(ImpulseResponse{44100, echo, echo}, 44100));
  kernel.FadeIn();
  const std::vector<float> dry = SineFrames(44100, 200, 8192, {0.5f, 0.5f});
  std::vector<float> heard = dry;
  RunInBlocks(kernel, heard, 100, 0);
  for (int f = 0; f < kBlock; ++f) ASSERT_EQ(heard[2 * f], dry[2 * f]) << f;  // nothing wet yet
  double toneStep = 0, worst = 0;
  for (size_t f = 1; f < dry.size() / 2; ++f) {
    toneStep = std::max(toneStep, double(std::fabs(dry[2 * f] - dry[2 * (f - 1)])));
    worst = std::max(worst, double(std::fabs(heard[2 * f] - heard[2 * (f - 1)])));
  }
  EXPECT_LE(worst, 1.05 * (toneStep + 1.0 / ConvolutionKernel::kFadeInFrames));
  for (size_t f = kBlock + ConvolutionKernel::kFadeInFrames; f < dry.size() / 2; ++f) {
    ASSERT_NEAR(heard[2 * f], dry[2 * (f - kBlock - kEcho)], 1e-5) << f;
  }
}

// Switched on without a response, the reverb starts when one is loaded; a second response
// replaces it while the stream plays; the next stream starts with nothing of the last one's tail.
TEST_F(ConvolutionOnAStream, ResponsesReachThePlayingStreamAndEachStreamStartsClean) {
  constexpr int kBlock = ConvolutionKernel::kBlock;
  g_dspGroupEnabled[6] = true;
  Open(3 * 44100, {5000, 88200});
  EXPECT_EQ(g_effectChain.convolutionDsp, 0u);
  ASSERT_TRUE(Load(Wav("first.wav", {0.0f, 0.5f}), false));
  EXPECT_NE(g_effectChain.convolutionDsp, 0u);
  std::vector<float> heard = Render(10000);
  EXPECT_NEAR(heard[5000 + kBlock + 1], 1.0f, 1e-5);
  ASSERT_TRUE(Load(Wav("second.wav", {0.0f, 0.0f, 0.0f, -0.5f}), false));
  heard = Render(90000);
  EXPECT_NEAR(heard[88200 + kBlock + 3 - 10000], -1.0f, 1e-5);
  EXPECT_NEAR(heard[88200 + kBlock + 1 - 10000], 0.0f, 1e-6);

  // A second-long tail cut off early by the next stream.
  const std::vector<float> tail = DecayingNoise(44100, 0.5f, 8);
  ASSERT_TRUE(Load(Wav("long.wav", tail), false));
  Open(88200, {0});
  heard = Render(4000);
  EXPECT_GT(std::fabs(heard[3000]), 1e-5);
  Open(88200, {});
  heard = Render(44100);
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float v) { return v == 0.0f; }));
}
