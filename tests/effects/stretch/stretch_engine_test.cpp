// The spectral time-stretch engine on generated signals: frequency and level kept at tempo
// ratio 1 and when stretching, transposition by semitones, the block schedule, the frame counts
// the player asks for, silence, flushing the end of a stream, repeatability and refused
// configurations.
#include "effects/stretch/stretch_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "stretch_support.h"

namespace tb::stretch {
namespace {

using test::Channels;
using test::kRate;

// The player's two presets at 44 100 Hz.
struct Preset {
  const char* name;
  int block, interval;
  bool split;
};
constexpr Preset kQuality{"quality", 5292, 1323, false};
constexpr Preset kCheaper{"cheaper", 4410, 1764, true};

void ConfigureAs(StretchEngine& engine, const Preset& p, int channels = 2) {
  engine.Configure(channels, p.block, p.interval, p.split);
  engine.Seed(1234);
}

// The steady middle of an output: past the soft start and away from the end.
struct Section {
  size_t begin, end;
};
Section Middle(const std::vector<float>& x) { return {x.size() / 4, x.size() * 3 / 4}; }

double InputLevel(const std::vector<float>& x) {
  const Section s = Middle(x);
  return test::Rms(x, s.begin, s.end);
}

// Output frames of a whole stream run like the player, flush included: the stretched input,
// plus the output latency of the pre-roll, which runs at one to one.
double StretchedLength(const StretchEngine& engine, size_t inputFrames, double ratio) {
  return double(inputFrames) / ratio + double(engine.OutputLatency()) * (1 - 1 / ratio);
}

TEST(StretchEngine, KeepsFrequencyAndLevelAtRatioOne) {
  for (const Preset& preset : {kQuality, kCheaper}) {
    StretchEngine engine;
    ConfigureAs(engine, preset);
    const Channels input = test::Sine(440, 0.5, 2, size_t(3 * kRate));
    const Channels output = test::RunLikePlayer(engine, input, 1.0, true);
    ASSERT_EQ(output[0].size(), input[0].size()) << preset.name;
    for (size_t c = 0; c < 2; ++c) {
      const Section s = Middle(output[c]);
      EXPECT_NEAR(test::MeasureFrequency(output[c], s.begin, s.end), 440, 440 * 0.002) << preset.name;
      const double level = test::Rms(output[c], s.begin, s.end) / test::Rms(input[c], s.begin, s.end);
      EXPECT_NEAR(20 * std::log10(level), 0, 0.5) << preset.name << " channel " << c;
      EXPECT_GT(test::SineShare(output[c], s.begin, s.end, 440), 0.99) << preset.name;
    }
  }
}

// At ratio 1 the output follows the input a whole block behind the pre-roll: after the
// player's pre-roll, output frame j is input frame j.
TEST(StretchEngine, PreRollAlignsOutputWithInputAtRatioOne) {
  StretchEngine engine;
  ConfigureAs(engine, kQuality, 1);
  EXPECT_EQ(engine.InputLatency() + engine.OutputLatency(), 5292u);
  const Channels input = test::Sine(300, 0.5, 1, size_t(2 * kRate));
  const Channels output = test::RunLikePlayer(engine, input, 1.0, true);
  double err = 0, peak = 0;
  for (size_t j = 22050; j < 66150; ++j) {
    err = std::max(err, std::abs(double(output[0][j]) - input[0][j]));
    peak = std::max(peak, std::abs(double(input[0][j])));
  }
  EXPECT_LT(err, 0.05 * peak);
}

TEST(StretchEngine, KeepsFrequencyWhenStretching) {
  struct Case {
    double ratio, frequency;
  };
  const Case cases[] = {{1.5, 440}, {0.5, 440}, {1.0 / 3, 440}, {2.0, 1000}, {0.8, 220}, {4.0, 600}};
  for (const Preset& preset : {kQuality, kCheaper}) {
    for (const Case& c : cases) {
      StretchEngine engine;
      ConfigureAs(engine, preset);
      const Channels input = test::Sine(c.frequency, 0.5, 2, size_t(4 * kRate));
      const Channels output = test::RunLikePlayer(engine, input, c.ratio, true);
      EXPECT_NEAR(double(output[0].size()), StretchedLength(engine, input[0].size(), c.ratio),
                double(input[0].size()) / 1024)
          << c.ratio;
      const Section s = Middle(output[0]);
      EXPECT_NEAR(test::MeasureFrequency(output[0], s.begin, s.end), c.frequency, c.frequency * 0.005)
          << preset.name << " ratio " << c.ratio;
      const double level = test::Rms(output[0], s.begin, s.end) / InputLevel(input[0]);
      EXPECT_NEAR(20 * std::log10(level), 0, 1.5) << preset.name << " ratio " << c.ratio;
    }
  }
}

TEST(StretchEngine, TransposesBySemitones) {
  struct Case {
    float semitones;
    double ratio;
    double frequency;
    float tonalityLimitHz;
    double expected;
  };
  const Case cases[] = {
      {12, 1, 440, 0, 880},
      {-12, 1, 440, 0, 220},
      {7, 1, 440, 0, 440 * 1.4983071},
      {12, 1.5, 440, 0, 880},
      {-12, 0.5, 440, 0, 220},
      {12, 1, 440, 8000, 880},  // below the tonality limit: scaled
      // above it: shifted by the limit's mapped distance, limit / sqrt 2 x (2 - 1)
      {12, 1, 12000, 8000, 12000 + 8000 / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    StretchEngine engine;
    ConfigureAs(engine, kQuality);
    engine.SetTransposeSemitones(c.semitones, c.tonalityLimitHz / float(kRate));
    const Channels input = test::Sine(c.frequency, 0.5, 2, size_t(4 * kRate));
    const Channels output = test::RunLikePlayer(engine, input, c.ratio, true);
    const Section s = Middle(output[0]);
    EXPECT_NEAR(test::MeasureFrequency(output[0], s.begin, s.end), c.expected, c.expected * 0.005)
        << c.semitones << " semitones at ratio " << c.ratio << " of " << c.frequency << " Hz";
    const double level = test::Rms(output[0], s.begin, s.end) / InputLevel(input[0]);
    EXPECT_NEAR(20 * std::log10(level), 0, 2.0) << c.semitones;
  }
}

TEST(StretchEngine, TranspositionValues) {
  StretchEngine engine;
  EXPECT_EQ(engine.FreqMultiplier(), 1.0f);
  EXPECT_EQ(engine.FreqTonalityLimit(), 0.5f);
  engine.SetTransposeSemitones(12, 8000.0f / 44100.0f);
  EXPECT_FLOAT_EQ(engine.FreqMultiplier(), 2.0f);
  EXPECT_FLOAT_EQ(engine.FreqTonalityLimit(), (8000.0f / 44100.0f) / std::sqrt(2.0f));
  engine.SetTransposeSemitones(-5, 0);
  EXPECT_EQ(engine.FreqTonalityLimit(), 1.0f);
}

// Runs the engine one call at a time and reports the block state after each call.
struct ScheduleProbe {
  StretchEngine engine;
  std::vector<float> in, out;
  explicit ScheduleProbe(const Preset& p) {
    ConfigureAs(engine, p, 1);
    const Channels sine = test::Sine(500, 0.5, 1, 200000);
    in = sine[0];
    out.assign(200000, 0.0f);
  }
  size_t pos = 0;
  void Call(size_t inputFrames, size_t outputFrames) {
    const float* i = in.data() + pos;
    float* o = out.data();
    engine.Process(&i, inputFrames, &o, outputFrames);
    pos += inputFrames;
  }
};

TEST(StretchEngine, OneBlockPerIntervalAtEqualFrameCounts) {
  ScheduleProbe probe(kQuality);
  size_t blocks = 0;
  for (size_t i = 0; i < 20 * 1323; ++i) {
    probe.Call(1, 1);
    if (probe.engine.BlockState().samplesSinceLast == 1) {
      ++blocks;
      if (blocks > 1) {
        EXPECT_EQ(probe.engine.BlockState().timeFactor, 1.0f);
        EXPECT_TRUE(probe.engine.BlockState().newSpectrum);
        EXPECT_FALSE(probe.engine.BlockState().reanalysePrev);
        EXPECT_FALSE(probe.engine.BlockState().mappedFrequencies);
      }
    }
  }
  EXPECT_EQ(blocks, 20u);
}

TEST(StretchEngine, TimeFactorFollowsTheFrameRatio) {
  struct Case {
    size_t in, out;
    float low, high;
  };
  for (const Case& c : {Case{1024, 2048, 1.9f, 2.1f}, Case{1024, 3072, 2.8f, 3.2f},
                        Case{1024, 683, 0.6f, 0.72f}}) {
    ScheduleProbe probe(kQuality);
    for (int call = 0; call < 40; ++call) probe.Call(c.in, c.out);
    EXPECT_GE(probe.engine.BlockState().timeFactor, c.low) << c.out;
    EXPECT_LE(probe.engine.BlockState().timeFactor, c.high) << c.out;
    EXPECT_TRUE(probe.engine.BlockState().reanalysePrev) << c.out;
  }
}

TEST(StretchEngine, TimeFactorDraws) {
  std::mt19937 gen(7);
  const std::mt19937 untouched = gen;
  EXPECT_EQ(DrawTimeFactor(2.0f, gen), 2.0f);
  EXPECT_EQ(DrawTimeFactor(1.0f, gen), 1.0f);
  EXPECT_EQ(DrawTimeFactor(0.2f, gen), 0.5f);
  EXPECT_TRUE(gen == untouched) << "draws at or below 2 take nothing from the generator";
  float low = 10, high = 0;
  for (int i = 0; i < 2000; ++i) {
    const float t = DrawTimeFactor(3.0f, gen);
    ASSERT_GE(t, 1.0f);
    ASSERT_LE(t, 3.0f);
    low = std::min(low, t);
    high = std::max(high, t);
  }
  EXPECT_LT(low, 1.05f);
  EXPECT_GT(high, 2.95f);
}

TEST(StretchEngine, CallWithoutInputContinuesFromTheExistingSpectra) {
  ScheduleProbe probe(kQuality);
  for (int call = 0; call < 20; ++call) probe.Call(1024, 1024);
  probe.Call(0, 4 * 1323);
  EXPECT_FALSE(probe.engine.BlockState().newSpectrum);
  double energy = 0;
  for (size_t i = 0; i < 4 * 1323; ++i) {
    ASSERT_TRUE(std::isfinite(probe.out[i]));
    energy += double(probe.out[i]) * probe.out[i];
  }
  EXPECT_GT(energy, 1.0);
}

// The player asks 1024 / ratio frames of each 1024-frame block (ratio clamped to 0.1 .. 10);
// the engine writes exactly that many on every channel, whatever the count.
TEST(StretchEngine, WritesExactlyTheFramesAskedFor) {
  struct Case {
    double ratio;
    size_t frames;
  };
  const Case cases[] = {{1.0, 1024}, {2.0, 512}, {0.25, 4096}, {10.0, 102}, {1.5, 683}, {0.1, 10240}};
  for (const Case& c : cases) {
    ASSERT_EQ(test::OutputFramesFor(1024, c.ratio), c.frames);
    StretchEngine engine;
    ConfigureAs(engine, kCheaper);
    const Channels input = test::Sine(440, 0.5, 2, 1024 * 12);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int call = 0; call < 12; ++call) {
      std::vector<std::vector<float>> out(2, std::vector<float>(c.frames + 1, nan));
      const float* in[2] = {input[0].data() + call * 1024, input[1].data() + call * 1024};
      float* o[2] = {out[0].data(), out[1].data()};
      engine.Process(in, 1024, o, c.frames);
      for (size_t ch = 0; ch < 2; ++ch) {
        for (size_t i = 0; i < c.frames; ++i) ASSERT_TRUE(std::isfinite(out[ch][i])) << c.ratio;
        ASSERT_TRUE(std::isnan(out[ch][c.frames])) << "wrote past the frames asked for";
      }
    }
  }
}

// The block schedule carries over calls: at equal frame counts, how the stream is cut into
// calls does not change a single sample.
TEST(StretchEngine, CallSizesDoNotChangeTheOutput) {
  for (const Preset& preset : {kQuality, kCheaper}) {
    const Channels input = test::Sine(700, 0.5, 2, 50000);
    Channels results[2];
    const size_t chunkSizes[2] = {1024, 777};
    for (int r = 0; r < 2; ++r) {
      StretchEngine engine;
      ConfigureAs(engine, preset);
      results[r].assign(2, std::vector<float>(50000));
      for (size_t pos = 0; pos < 50000; pos += chunkSizes[r]) {
        const size_t n = std::min(chunkSizes[r], 50000 - pos);
        const float* in[2] = {input[0].data() + pos, input[1].data() + pos};
        float* out[2] = {results[r][0].data() + pos, results[r][1].data() + pos};
        engine.Process(in, n, out, n);
      }
    }
    EXPECT_EQ(results[0], results[1]) << preset.name;
  }
}

TEST(StretchEngine, SilenceIsPassedThroughAfterTwoBlocks) {
  StretchEngine engine;
  ConfigureAs(engine, kQuality, 1);
  const size_t block = 5292;
  std::vector<float> signal = test::Sine(440, 0.5, 1, 44100)[0];
  // Then near-silence, below the engine's threshold but not zero, so that passing it through
  // shows sample for sample.
  for (size_t i = 0; i < 4 * block; ++i) signal.push_back(1e-10f * float(i % 7) - 3e-10f);
  const std::vector<float> tone = test::Sine(440, 0.5, 1, 44100)[0];
  signal.insert(signal.end(), tone.begin(), tone.end());  // then the tone again

  std::vector<float> out(signal.size());
  for (size_t pos = 0; pos < signal.size(); pos += 1024) {
    const size_t n = std::min<size_t>(1024, signal.size() - pos);
    const float* in = signal.data() + pos;
    float* o = out.data() + pos;
    engine.Process(&in, n, &o, n);
  }
  // The first two blocks of silence still carry the tone's tail out of the engine...
  EXPECT_GT(test::Rms(out, 44100, 44100 + block / 2), 0.05);
  // ...after them (counted in whole calls) the output is the near-silent input itself.
  const size_t toneAgain = (44100 + 4 * block) / 1024 * 1024;  // the call where it resumes
  for (size_t i = 44100 + 2 * block + 2048; i < toneAgain; ++i) {
    ASSERT_EQ(out[i], signal[i]) << i;
  }
  // Sound afterwards comes back, at its frequency.
  const size_t resumed = 44100 + 4 * block + block * 2;
  EXPECT_NEAR(test::MeasureFrequency(out, resumed, out.size()), 440, 2);
}

// The end of a stream: the player's pre-roll consumed the first latency of input without
// output, so without a flush the last latency of the stream never comes out.
TEST(StretchEngine, FlushDeliversTheFinalBlock) {
  for (const Preset& preset : {kQuality, kCheaper}) {
    for (double ratio : {1.0, 1.5, 0.5, 4.0}) {
      // One second at 440 Hz ending in a 100 ms burst at 1500 Hz.
      Channels input = test::Sine(440, 0.5, 2, 44100);
      const Channels burst = test::Sine(1500, 0.5, 2, 4410);
      for (size_t c = 0; c < 2; ++c) {
        std::copy(burst[c].begin(), burst[c].end(), input[c].end() - 4410);
      }
      StretchEngine cut, flushed;
      ConfigureAs(cut, preset);
      ConfigureAs(flushed, preset);
      const Channels withoutFlush = test::RunLikePlayer(cut, input, ratio, false);
      const Channels output = test::RunLikePlayer(flushed, input, ratio, true);
      EXPECT_EQ(output[0].size(), withoutFlush[0].size() + flushed.FlushFrames(ratio));
      // As long as the stream stretched (the pre-roll runs at one to one, so the output latency
      // counts once in output frames), give or take the player's rounding of each block.
      EXPECT_NEAR(double(output[0].size()), StretchedLength(flushed, 44100, ratio), 24)
          << preset.name << " " << ratio;
      // The burst, stretched, is the end of the output; without the flush it is missing.
      const size_t burstOut = size_t(4410 / ratio);
      auto burstShare = [&](const Channels& x) {
        const size_t size = x[0].size();
        return test::SineShare(x[0], size - burstOut * 8 / 10, size - burstOut * 2 / 10, 1500);
      };
      EXPECT_GT(burstShare(output), 0.8) << preset.name << " " << ratio;
      EXPECT_LT(burstShare(withoutFlush), 0.5) << preset.name << " " << ratio;
    }
  }
}

TEST(StretchEngine, FlushAfterLongSilenceGivesSilence) {
  StretchEngine engine;
  ConfigureAs(engine, kQuality, 1);
  std::vector<float> zeros(4 * 5292, 0.0f);
  std::vector<float> out(zeros.size(), 1.0f);
  const float* in = zeros.data();
  float* o = out.data();
  engine.Process(&in, zeros.size(), &o, zeros.size());
  engine.Process(&in, 1024, &o, 1024);
  const size_t tail = engine.FlushFrames(1.0);
  engine.Flush(1.0, &o, tail);
  for (size_t i = 0; i < tail; ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST(StretchEngine, SeededRunsRepeatAndResetClearsEverything) {
  const Channels input = test::Sine(440, 0.5, 2, 60000);
  auto run = [&](StretchEngine& engine, unsigned seed) {
    engine.Seed(seed);
    return test::RunLikePlayer(engine, input, 1.0 / 3, true);  // time factor 3: randomised
  };
  StretchEngine a, b;
  ConfigureAs(a, kQuality);
  ConfigureAs(b, kQuality);
  const Channels first = run(a, 99);
  EXPECT_EQ(run(b, 99), first);
  // A used engine, reset, behaves as a new one.
  test::RunLikePlayer(b, test::Sine(1234, 0.9, 2, 30000), 2.0, false);
  b.Reset();
  EXPECT_EQ(run(b, 99), first);
  StretchEngine c;
  ConfigureAs(c, kQuality);
  EXPECT_NE(run(c, 100), first);
}

TEST(StretchEngine, InvalidConfigurationsAreRefused) {
  struct Case {
    int channels, block, interval;
  };
  const Case cases[] = {{0, 5292, 1323}, {-1, 5292, 1323}, {2, 0, 1},  {2, -5292, 1323},
                        {2, 5292, 0},    {2, 5292, -1},    {2, 100, 101}};
  StretchEngine engine;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  EXPECT_THROW(engine.Process(in, 0, out, 0), std::logic_error) << "unconfigured";
  EXPECT_EQ(engine.InputLatency(), 0u);
  for (const Case& c : cases) {
    EXPECT_THROW(engine.Configure(c.channels, c.block, c.interval, false), std::invalid_argument)
        << c.channels << " " << c.block << " " << c.interval;
    EXPECT_FALSE(engine.IsConfigured());
  }
  // A refused configuration keeps the one before.
  engine.Configure(2, 4410, 1764, true);
  EXPECT_THROW(engine.Configure(2, 4410, 0, true), std::invalid_argument);
  EXPECT_EQ(engine.Stft().FftSamples(), 5120u);
  EXPECT_EQ(engine.OutputLatency(), 2205u + 1764u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(engine.SetTransposeSemitones(nan, 0), std::invalid_argument);
  EXPECT_THROW(engine.SetTransposeSemitones(0, nan), std::invalid_argument);
  EXPECT_THROW(engine.SetTransposeSemitones(5000, 0), std::invalid_argument);
  EXPECT_EQ(engine.FreqMultiplier(), 1.0f);
  for (double ratio : {0.0, -1.0, double(nan), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(engine.FlushFrames(ratio), std::invalid_argument);
    EXPECT_THROW(engine.Flush(ratio, out, 0), std::invalid_argument);
  }
}

// The smallest configurations still make sound without a zero-size transform.
TEST(StretchEngine, TinyConfigurationsWork) {
  for (int block : {1, 2, 3, 7, 64}) {
    StretchEngine engine;
    engine.Configure(1, block, std::max(1, block / 4), block % 2 == 1);
    EXPECT_GE(engine.Stft().FftSamples(), 4u);
    const Channels input = test::Sine(3000, 0.5, 1, 4000);
    const Channels output = test::RunLikePlayer(engine, input, 1.5, true);
    for (float v : output[0]) ASSERT_TRUE(std::isfinite(v)) << block;
  }
}

}  // namespace
}  // namespace tb::stretch
