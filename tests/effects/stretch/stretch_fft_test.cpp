// The stretch engine's FFTs against a naive DFT in double precision, for the sizes the
// short-time transform plans (and small ones that exercise every radix on its own).
#include "effects/stretch/stretch_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

namespace tb::stretch {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Cd = std::complex<double>;

// Each call builds its own generator from `seed`, so the same size and seed always give the same
// samples; the tests seed with the size so every size gets different but reproducible input.
std::vector<float> RandomFloats(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// e^(sign 2 pi i k / period) for every k, so the naive transforms index instead of calling trig.
std::vector<Cd> UnitRoots(size_t period, double sign) {
  std::vector<Cd> roots(period);
  for (size_t k = 0; k < period; ++k) roots[k] = std::polar(1.0, sign * 2 * kPi * double(k) / double(period));
  return roots;
}

// Largest magnitude in `v`, used to turn the error bounds into bounds relative to the size of the
// expected result.
double MaxAbs(const std::vector<Cd>& v) {
  double m = 0;
  for (const Cd& x : v) m = std::max(m, std::abs(x));
  return m;
}

// Sizes of the real transform: those planned at 22 050 .. 96 000 Hz, the Parts' examples, and
// small ones with odd parts 1, 3 and 5.
const size_t kRealSizes[] = {4, 8, 12, 20, 24, 40, 48, 128, 3072, 4096, 5120, 6144, 8192, 12288};
// Every complex size is a power of two times 1, 3 or 5, from 1 upward, so radix 3 and 5 run alone
// (3, 5), with a factor of two (6, 10) and with long power-of-two chains (1536, 2560).
const size_t kComplexSizes[] = {1, 2, 3, 5, 6, 10, 16, 32, 96, 160, 1536, 2048, 2560, 3072};

// Step counts depend only on the odd part of the size: odd part 1 gives 1 step, 3 gives 6 and 5
// gives 8; for example 6144 = 2048 x 3 and 12 = 4 x 3 both plan 6 steps.
TEST(StretchFft, PlansHaveTheStepsOfTheirOddPart) {
  struct Case {
    size_t realSize, planSteps;
  };
  for (const Case& c : {Case{6144, 6}, Case{5120, 8}, Case{4096, 1}, Case{128, 1}, Case{12, 6},
                        Case{20, 8}}) {
    StretchRealFft fft;
    fft.Plan(c.realSize);
    // The real transform has two steps more than its odd part's count, so 6144 expects 6 + 2 = 8.
    EXPECT_EQ(fft.StepCount(), c.planSteps + 2) << c.realSize;
  }
  StretchFft complexFft;
  // 3072 = 1024 x 3: six steps, starting by splitting into parts, with 1024 as the third step's
  // parameter and ending in a final radix-3 step.
  complexFft.Plan(3072);
  ASSERT_EQ(complexFft.Steps().size(), 6u);
  EXPECT_EQ(complexFft.Steps()[0].kind, StretchFft::StepKind::SplitParts);
  EXPECT_EQ(complexFft.Steps()[2].parameter, 1024u);
  EXPECT_EQ(complexFft.Steps()[5].kind, StretchFft::StepKind::FinalRadix3);
}

// Each refused complex size is 0 or has a factor of 7 or 9; each refused real size is 0, is not a
// multiple of four (2, 6, 10, 4097) or has an odd part of 7 or 9 (28, 36).
TEST(StretchFft, UnsupportedSizesAreRefused) {
  for (size_t size : {0, 7, 14, 21, 9, 1000 * 7}) {
    StretchFft fft;
    EXPECT_THROW(fft.Plan(size), std::invalid_argument) << size;
  }
  for (size_t size : {0, 2, 6, 10, 28, 4097, 36}) {
    StretchRealFft fft;
    EXPECT_THROW(fft.Plan(size), std::invalid_argument) << size;
  }
}

TEST(StretchFft, ComplexForwardAndInverseMatchNaiveDft) {
  for (size_t m : kComplexSizes) {
    StretchFft fft;
    fft.Plan(m);
    const std::vector<float> re = RandomFloats(m, unsigned(m));
    const std::vector<float> im = RandomFloats(m, unsigned(m) + 1);
    for (bool inverse : {false, true}) {
      std::vector<float> outRe(m), outIm(m);
      fft.Run(inverse, re.data(), im.data(), outRe.data(), outIm.data());
      // The expected sums carry no 1/m factor, so the inverse run is checked as unnormalised, with
      // only the sign of the exponent flipped.
      const std::vector<Cd> roots = UnitRoots(m, inverse ? 1 : -1);
      std::vector<Cd> expected(m);
      for (size_t k = 0; k < m; ++k) {
        // (n * k) % m picks the root from the table; n * k stays below m squared, which fits in
        // size_t for these sizes.
        for (size_t n = 0; n < m; ++n) expected[k] += Cd(re[n], im[n]) * roots[(n * k) % m];
      }
      double err = 0;
      for (size_t k = 0; k < m; ++k) err = std::max(err, std::abs(Cd(outRe[k], outIm[k]) - expected[k]));
      // The relative term scales with the result; the absolute 1e-6 keeps the bound above zero
      // when the expected values are tiny.
      EXPECT_LE(err, 2e-6 * MaxAbs(expected) + 1e-6) << "size " << m << " inverse " << inverse;
    }
  }
}

// The bins sit at half-integer frequencies, (b + 1/2) / N cycles per sample, so N real samples
// give N / 2 complex bins with no purely real DC or Nyquist bin.
TEST(StretchRealFft, ForwardMatchesHalfBinDft) {
  for (size_t n : kRealSizes) {
    StretchRealFft fft;
    fft.Plan(n);
    const std::vector<float> t = RandomFloats(n, unsigned(n));
    std::vector<std::complex<float>> bins(n / 2);
    fft.Forward(t.data(), bins.data());
    // X[b] = sum t[k] e^(-2 pi i k (2b + 1) / 2N)
    const std::vector<Cd> roots = UnitRoots(2 * n, -1);
    std::vector<Cd> expected(n / 2);
    for (size_t b = 0; b < n / 2; ++b) {
      for (size_t k = 0; k < n; ++k) expected[b] += double(t[k]) * roots[(k * (2 * b + 1)) % (2 * n)];
    }
    double err = 0;
    for (size_t b = 0; b < n / 2; ++b) err = std::max(err, std::abs(Cd(bins[b]) - expected[b]));
    EXPECT_LE(err, 2e-6 * MaxAbs(expected)) << "size " << n;
  }
}

TEST(StretchRealFft, InverseMatchesHalfBinSynthesis) {
  for (size_t n : kRealSizes) {
    StretchRealFft fft;
    fft.Plan(n);
    const std::vector<float> re = RandomFloats(n / 2, unsigned(n) + 7);
    const std::vector<float> im = RandomFloats(n / 2, unsigned(n) + 8);
    std::vector<std::complex<float>> bins(n / 2);
    for (size_t b = 0; b < n / 2; ++b) bins[b] = {re[b], im[b]};
    std::vector<float> t(n);
    fft.Inverse(bins.data(), t.data());
    // The bins of a real signal mirror as X[N - 1 - b] = conj X[b], so
    // N t[k] = 2 Re sum over b < N/2 of X[b] e^(2 pi i k (2b + 1) / 2N).
    const std::vector<Cd> roots = UnitRoots(2 * n, 1);
    double err = 0;
    double peak = 0;
    for (size_t k = 0; k < n; ++k) {
      Cd sum = 0;
      for (size_t b = 0; b < n / 2; ++b) sum += Cd(bins[b]) * roots[(k * (2 * b + 1)) % (2 * n)];
      // The inverse is compared without dividing by N, so it is expected to return N times the
      // signal.
      err = std::max(err, std::abs(double(t[k]) - 2 * sum.real()));
      peak = std::max(peak, std::abs(2 * sum.real()));
    }
    EXPECT_LE(err, 2e-6 * peak) << "size " << n;
  }
}

TEST(StretchRealFft, ForwardThenInverseGivesSizeTimesInput) {
  for (size_t n : kRealSizes) {
    StretchRealFft fft;
    fft.Plan(n);
    const std::vector<float> t = RandomFloats(n, unsigned(n) + 3);
    std::vector<std::complex<float>> bins(n / 2);
    std::vector<float> back(n);
    fft.Forward(t.data(), bins.data());
    fft.Inverse(bins.data(), back.data());
    double err = 0;
    // Forward then the unnormalised inverse scales the input by n, so dividing by n must give back
    // t within 2e-6.
    for (size_t k = 0; k < n; ++k) err = std::max(err, std::abs(back[k] / double(n) - t[k]));
    EXPECT_LE(err, 2e-6) << "size " << n;
  }
}

// A unit impulse at t[0] makes every half-bin sum equal e^0, so every bin must be 1 + 0i.
TEST(StretchRealFft, ImpulseGivesUnitBinsAndStepsCanRunOneByOne) {
  StretchRealFft fft;
  fft.Plan(6144);
  std::vector<float> t(6144, 0.0f);
  t[0] = 1;
  std::vector<std::complex<float>> bins(3072);
  // Calling ForwardStep for each step index in order, from 0 to StepCount() - 1, must complete the
  // whole forward transform.
  for (size_t step = 0; step < fft.StepCount(); ++step) fft.ForwardStep(step, t.data(), bins.data());
  for (size_t b = 0; b < bins.size(); ++b) {
    ASSERT_NEAR(bins[b].real(), 1.0f, 1e-6f) << b;
    ASSERT_NEAR(bins[b].imag(), 0.0f, 1e-6f) << b;
  }
}

}  // namespace
}  // namespace tb::stretch
