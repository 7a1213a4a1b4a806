// The compressor measured with steady sines: its static curve (threshold + (level - threshold) /
// ratio above the threshold, unchanged below, plus the make-up gain) once the attack has settled,
// the return to unity after the release, and one gain for all channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "fx_measure.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

using test::fx::PeakDb;

constexpr int kRate = 44100;

// Interleaved sine frames of `levelDb` peak level per channel (-inf: silence).
std::vector<float> Sine(const std::vector<double>& levelDb, double seconds, double freq = 1000.0) {
  const int channels = static_cast<int>(levelDb.size());
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> x(frames * channels);
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c)
      x[n * channels + c] = static_cast<float>(
          std::pow(10.0, levelDb[c] / 20.0) *
          std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / kRate));
  return x;
}

void Compress(Effect& fx, std::vector<float>& x, int channels) {
  const int frames = static_cast<int>(x.size() / channels);
  for (int at = 0; at < frames; at += 441) fx.Process(&x[static_cast<size_t>(at) * channels], std::min(441, frames - at));
}

std::unique_ptr<Effect> MakeCompressor(float threshold, float ratio, float gain, float attack,
                                       float release, int channels) {
  auto fx = CreateEffect(EffectType::Compressor, kRate, channels);
  EXPECT_NE(fx, nullptr);
  CompressorParams p;
  p.gain = gain;
  p.threshold = threshold;
  p.ratio = ratio;
  p.attack = attack;
  p.release = release;
  EXPECT_TRUE(fx->Set(p));
  return fx;
}

TEST(CompressorEffect, SteadyLevelsFollowTheStaticCurve) {
  struct Case {
    float threshold, ratio, gain, attack, release;
  };
  for (const Case& k : {Case{-20, 4, 0, 20, 200}, Case{-30, 2, 6, 5, 500}, Case{-10, 20, -3, 50, 100},
                        Case{-60, 1, 0, 20, 200}, Case{0, 8, 0, 0.01f, 10}}) {
    for (double in : {-50.0, -30.0, -20.0, -12.0, -6.0, -1.0}) {
      auto fx = MakeCompressor(k.threshold, k.ratio, k.gain, k.attack, k.release, 2);
      auto x = Sine({in, in}, 1.5);
      Compress(*fx, x, 2);
      const double expected =
          (in > k.threshold ? k.threshold + (in - k.threshold) / k.ratio : in) + k.gain;
      const size_t frames = x.size() / 2;
      for (int c = 0; c < 2; ++c) {
        const double out = PeakDb(x, 2, c, frames - kRate / 5, frames);
        EXPECT_NEAR(out, expected, 0.5) << "threshold " << k.threshold << " ratio " << k.ratio
                                        << " in " << in;
        if (c == 0 && k.threshold == -20)
          std::printf("compressor -20 dB 4:1, in %.0f dB: out %.2f dB (curve %.2f)\n", in, out,
                      expected);
      }
    }
  }
}

TEST(CompressorEffect, GainComesBackAfterTheRelease) {
  auto fx = MakeCompressor(-20, 4, 0, 20, 200, 1);
  auto loud = Sine({-2.0}, 1.0);
  Compress(*fx, loud, 1);
  auto quiet = Sine({-40.0}, 2.0);
  Compress(*fx, quiet, 1);
  const size_t frames = quiet.size();
  // Still reduced just after the loud part, back to unity a few release times later.
  EXPECT_LT(PeakDb(quiet, 1, 0, 0, kRate / 50), -45.0);
  EXPECT_NEAR(PeakDb(quiet, 1, 0, frames - kRate / 5, frames), -40.0, 0.5);
}

TEST(CompressorEffect, OneGainForAllChannels) {
  auto fx = MakeCompressor(-20, 4, 0, 20, 200, 2);
  auto x = Sine({-4.0, -30.0}, 1.5);
  Compress(*fx, x, 2);
  const size_t frames = x.size() / 2;
  const double left = PeakDb(x, 2, 0, frames - kRate / 5, frames);
  const double right = PeakDb(x, 2, 1, frames - kRate / 5, frames);
  EXPECT_NEAR(left, -16.0, 0.5);
  EXPECT_NEAR(right - left, -26.0, 0.1);  // the quiet side is lowered by as much
}

}  // namespace
}  // namespace tb::audio
