// The echo measured on impulses: each echo to the sample at multiples of the delay, falling by
// the feedback, at the wet gain beside the dry one; stereo crossing; delay changes between blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "fx_measure.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

using test::fx::Channel;
using test::fx::ImpulseResponse;

std::unique_ptr<Effect> MakeEcho(const EchoParams& p, int rate, int channels) {
  auto fx = CreateEffect(EffectType::Echo, rate, channels);
  EXPECT_NE(fx, nullptr);
  EXPECT_TRUE(fx->Set(p));
  return fx;
}

// The player's record: dry 1 - mix, wet mix, feedback, delay in seconds, stereo on.
EchoParams PlayerEcho(float delayMs, float feedbackPercent, float mixPercent) {
  EchoParams p;
  p.dryMix = 1.0f - mixPercent / 100.0f;
  p.wetMix = mixPercent / 100.0f;
  p.feedback = feedbackPercent / 100.0f;
  p.delay = delayMs / 1000.0f;
  p.stereo = 1;
  return p;
}

TEST(EchoEffect, EchoesComeEveryDelayToTheSampleAndFallByTheFeedback) {
  struct Case {
    float delayMs;
    float feedback;
    float mix;
    int rate;
    int channels;
  };
  for (const Case& k : {Case{300, 40, 30, 44100, 2}, Case{10, 90, 100, 44100, 2},
                        Case{333.7f, 0, 50, 48000, 1}, Case{2000, 50, 30, 22050, 2},
                        Case{123.4f, 65, 80, 8000, 6}}) {
    auto fx = MakeEcho(PlayerEcho(k.delayMs, k.feedback, k.mix), k.rate, k.channels);
    const size_t d = static_cast<size_t>(std::lround(k.delayMs / 1000.0 * k.rate));
    const auto h = ImpulseResponse(*fx, k.channels, static_cast<int>(3 * d + 10));
    const float wet = k.mix / 100.0f;
    const float fb = k.feedback / 100.0f;
    for (int c = 0; c < k.channels; ++c) {
      const auto y = Channel(h, k.channels, c);
      for (size_t n = 0; n < y.size(); ++n) {
        double expected = 0.0;
        if (n == 0) expected = 1.0f - wet;
        else if (n % d == 0) expected = wet * std::pow(fb, n / d - 1);
        ASSERT_NEAR(y[n], expected, 1e-6) << k.delayMs << " ms, channel " << c << ", frame " << n;
      }
    }
  }
}

TEST(EchoEffect, StereoModeCrossesTheFeedbackBetweenThePair) {
  EchoParams p = PlayerEcho(10, 50, 100);
  const int d = 441;
  for (int stereo : {0, 1}) {
    p.stereo = stereo;
    auto fx = MakeEcho(p, 44100, 2);
    const auto h = ImpulseResponse(*fx, 2, 3 * d + 1, {0});
    const auto left = Channel(h, 2, 0);
    const auto right = Channel(h, 2, 1);
    EXPECT_FLOAT_EQ(left[d], 1.0f);  // the first echo stays on its side
    EXPECT_EQ(right[d], 0.0f);
    EXPECT_FLOAT_EQ(stereo ? right[2 * d] : left[2 * d], 0.5f) << stereo;
    EXPECT_EQ(stereo ? left[2 * d] : right[2 * d], 0.0f) << stereo;
    EXPECT_FLOAT_EQ(left[3 * d], 0.25f) << stereo;
  }
}

TEST(EchoEffect, NewDelayAppliesFromTheNextBlock) {
  // 1000 frames of delay at first; 500 frames after the impulse the delay becomes 2000 frames,
  // so the impulse, already in the line, comes out 2000 frames after it went in.
  auto fx = MakeEcho(PlayerEcho(100, 0, 100), 10000, 1);
  std::vector<float> x(4000, 0.0f);
  x[0] = 1.0f;
  fx->Process(x.data(), 500);
  ASSERT_TRUE(fx->Set(PlayerEcho(200, 0, 100)));
  fx->Process(x.data() + 500, 3500);
  for (size_t n = 0; n < x.size(); ++n) EXPECT_EQ(x[n], n == 2000 ? 1.0f : 0.0f) << n;
}

}  // namespace
}  // namespace tb::audio
