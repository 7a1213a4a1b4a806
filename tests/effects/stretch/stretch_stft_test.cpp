// The stretch engine's short-time transform: FFT size rule, Kaiser windows, reset state, the
// analysis history and an analysis + synthesis round trip.
#include "effects/stretch/stretch_stft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace tb::stretch {
namespace {

double BesselI0Reference(double z) {
  double sum = 1, term = 1;
  for (int n = 1; n < 200; ++n) {
    term *= (z * z / 4) / (double(n) * n);
    sum += term;
  }
  return sum;
}

TEST(StretchStft, FftSizeRule) {
  struct Case {
    size_t block, fft;
  };
  const Case cases[] = {
      {5292, 6144}, {4410, 5120}, {100, 128},  {4096, 4096},  // the worked examples
      {6400, 8192},                                          // m = 7 becomes 8
      {5760, 6144}, {4800, 5120}, {2646, 3072}, {11520, 12288}, {1, 4}, {2, 4}, {64, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(StretchStft::FftSizeFor(c.block), c.fft) << c.block;
  for (size_t block = 1; block < 20000; block += 37) {
    const size_t fft = StretchStft::FftSizeFor(block);
    EXPECT_GE(fft, block);
    size_t odd = fft / 4;
    while (odd % 2 == 0) odd /= 2;
    EXPECT_TRUE(odd == 1 || odd == 3 || odd == 5) << block;
  }
}

TEST(StretchStft, InvalidSizesAreRefused) {
  StretchStft stft;
  EXPECT_THROW(stft.Configure(0, 1, 100, 10), std::invalid_argument);
  EXPECT_THROW(stft.Configure(1, 0, 100, 10), std::invalid_argument);
  EXPECT_THROW(stft.Configure(1, 1, 0, 10), std::invalid_argument);
  stft.Configure(1, 1, 100, 10);
  EXPECT_THROW(stft.SetInterval(0), std::invalid_argument);
  EXPECT_THROW(stft.SetInterval(101), std::invalid_argument);
}

// The window's shape from its overlap: w[a] / w[b] for two positions of the same hop phase
// (the normalisation divides both by the same factor) against the Kaiser formula and its beta.
TEST(StretchStft, KaiserWindowsFromTheOverlap) {
  struct Case {
    size_t block, interval;
    double beta;
  };
  for (const Case& c : {Case{5292, 1323, 5.735}, Case{4410, 1764, 3.276}}) {
    StretchStft stft;
    stft.Configure(1, 1, c.block, c.interval + 1);
    stft.SetInterval(c.interval);
    const std::vector<float>& w = stft.AnalysisWindow();
    auto kaiser = [&](size_t i) {
      const double r = 2.0 * double(i) / double(c.block) - 1;
      return BesselI0Reference(c.beta * std::sqrt(1 - r * r));
    };
    const size_t a = 0, b = c.interval;
    EXPECT_NEAR(w[a] / w[b], kaiser(a) / kaiser(b), 0.01 * kaiser(a) / kaiser(b)) << c.block;
    EXPECT_EQ(stft.AnalysisOffset(), c.block / 2);
    EXPECT_EQ(stft.SynthesisOffset(), c.block / 2);
    EXPECT_EQ(stft.SynthesisWindow(), w);
    // Normalised for overlap-add: the squares of each hop phase sum to one.
    for (size_t j = 0; j < c.interval; j += 97) {
      double sum = 0;
      for (size_t i = j; i < c.block; i += c.interval) sum += double(w[i]) * w[i];
      EXPECT_NEAR(sum, 1.0, 1e-5) << j;
    }
  }
}

TEST(StretchStft, OddBlocksTakeTheCentredForm) {
  StretchStft stft;
  stft.Configure(1, 1, 101, 26);
  stft.SetInterval(25);
  const std::vector<float>& w = stft.AnalysisWindow();
  EXPECT_EQ(stft.AnalysisOffset(), 50u);
  // The raw shape is symmetric about the middle sample. The normalisation scales each hop
  // phase on its own, so compare ratios within a phase: (i, i + 25) mirrors (100 - i, 75 - i).
  for (size_t i = 0; i + 25 <= 100; ++i) {
    EXPECT_NEAR(w[i] / w[i + 25], w[100 - i] / w[75 - i], 1e-4) << i;
  }
}

TEST(StretchStft, ReadsZerosRightAfterReset) {
  StretchStft stft;
  stft.Configure(2, 2, 5292, 1324);
  stft.SetInterval(1323);
  stft.Reset(0.1f);
  std::vector<float> out(5292, 1.0f);
  stft.ReadOutput(1, 0, out.size(), out.data());
  for (float v : out) ASSERT_EQ(v, 0.0f);
  for (float p : stft.OutputRing().windowProducts) ASSERT_GE(p, 1e-30f);
}

TEST(StretchStft, AnalysisOneIntervalInThePastIsThePreviousBlock) {
  StretchStft stft;
  const size_t block = 4410, interval = 1764;
  stft.Configure(1, 1, block, interval + 1);
  stft.SetInterval(interval);
  stft.Reset(0.1f);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> dist(-1, 1);
  std::vector<float> chunk(interval);
  std::vector<std::complex<float>> earlier(stft.Bands());
  for (int hop = 0; hop < 4; ++hop) {
    for (float& x : chunk) x = dist(gen);
    stft.WriteInput(0, 0, interval, chunk.data());
    stft.InputRing().pos = (stft.InputRing().pos + interval) % stft.InputLength();
    if (hop == 2) {
      stft.Analyse(0, 0);
      earlier.assign(stft.Spectrum(0), stft.Spectrum(0) + stft.Bands());
    }
  }
  stft.Analyse(0, interval);
  for (size_t b = 0; b < stft.Bands(); ++b) ASSERT_EQ(stft.Spectrum(0)[b], earlier[b]) << b;
}

// Writing a hop, analysing, synthesising the same spectrum and reading a hop gives the input
// back, one block less one hop later, once the soft start after the reset has passed.
TEST(StretchStft, AnalysisThenSynthesisReconstructsTheInput) {
  struct Case {
    size_t block, interval;
  };
  for (const Case& c : {Case{5292, 1323}, Case{4410, 1764}, Case{101, 25}, Case{512, 512}}) {
    StretchStft stft;
    stft.Configure(2, 2, c.block, c.interval + 1);
    stft.SetInterval(c.interval);
    stft.Reset(0.1f);
    const size_t hops = 4 * c.block / c.interval + 8;
    std::mt19937 gen(unsigned(c.block));
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<std::vector<float>> in(2), out(2);
    for (size_t ch = 0; ch < 2; ++ch) {
      in[ch].resize(hops * c.interval);
      for (float& x : in[ch]) x = dist(gen);
      out[ch].resize(hops * c.interval);
    }
    for (size_t hop = 0; hop < hops; ++hop) {
      for (size_t ch = 0; ch < 2; ++ch) stft.WriteInput(ch, 0, c.interval, &in[ch][hop * c.interval]);
      stft.InputRing().pos = (stft.InputRing().pos + c.interval) % stft.InputLength();
      for (size_t ch = 0; ch < 2; ++ch) stft.Analyse(ch, 0);
      for (size_t ch = 0; ch < 2; ++ch) stft.Synthesise(ch);
      for (size_t ch = 0; ch < 2; ++ch) stft.ReadOutput(ch, 0, c.interval, &out[ch][hop * c.interval]);
      stft.MoveOutput(c.interval);
    }
    const size_t delay = c.block - c.interval;
    double err = 0;
    for (size_t ch = 0; ch < 2; ++ch) {
      for (size_t j = delay + c.block; j < out[ch].size(); ++j) {
        err = std::max(err, std::abs(double(out[ch][j]) - in[ch][j - delay]));
      }
    }
    EXPECT_LE(err, 1e-4) << "block " << c.block;
  }
}

}  // namespace
}  // namespace tb::stretch
