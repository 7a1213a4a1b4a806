// The peaking equaliser band measured with sines: its gain at the centre against the setting,
// about 0 dB far from the centre, the Q form of the width, and a centre beyond what the rate
// carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fx_measure.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

using test::fx::SineGainDb;

// The player's band: band 0, 2.5 octaves, Q 0.
std::unique_ptr<Effect> MakeBand(float center, float gain, int rate, int channels) {
  auto fx = CreateEffect(EffectType::PeakEq, rate, channels);
  EXPECT_NE(fx, nullptr);
  PeakEqParams p;
  p.band = 0;
  p.bandwidth = 2.5f;
  p.q = 0.0f;
  p.center = center;
  p.gain = gain;
  EXPECT_TRUE(fx->Set(p));
  return fx;
}

TEST(PeakEqEffect, GainAtTheCentreIsTheSettingAndFarAwayNearZero) {
  struct Case {
    float center;
    double far;  // about five octaves away
    int rate;
  };
  for (const Case& k : {Case{50, 2000, 44100}, Case{1000, 25, 44100}, Case{12000, 300, 44100},
                        Case{3000, 75, 48000}, Case{200, 8000, 22050}}) {
    for (float gain : {-15.0f, -9.0f, -3.0f, 0.0f, 4.0f, 10.0f, 15.0f}) {
      for (int channels : {1, 2}) {
        auto fx = MakeBand(k.center, gain, k.rate, channels);
        const auto atCenter = SineGainDb(*fx, k.rate, channels, k.center);
        fx->Reset();
        const auto farAway = SineGainDb(*fx, k.rate, channels, k.far);
        for (int c = 0; c < channels; ++c) {
          EXPECT_NEAR(atCenter[c], gain, 0.5) << k.center << " Hz, " << gain << " dB";
          EXPECT_NEAR(farAway[c], 0.0, 0.3) << k.center << " Hz at " << k.far;
        }
        if (channels == 2)
          std::printf("band %.0f Hz %+.0f dB at %d Hz: %+.3f dB at the centre, %+.3f dB at %.0f Hz\n",
                      k.center, gain, k.rate, atCenter[0], farAway[0], k.far);
      }
    }
  }
}

TEST(PeakEqEffect, BandwidthIsInOctavesBetweenTheHalfGainPoints) {
  // 2.5 octaves around 1 kHz: half the gain (in dB) at 1.25 octaves either side.
  for (float gain : {-12.0f, 15.0f}) {
    auto fx = MakeBand(1000, gain, 44100, 1);
    for (double edge : {1000.0 / std::pow(2.0, 1.25), 1000.0 * std::pow(2.0, 1.25)}) {
      fx->Reset();
      EXPECT_NEAR(SineGainDb(*fx, 44100, 1, edge)[0], gain / 2.0, 0.5) << gain << " at " << edge;
    }
  }
}

TEST(PeakEqEffect, QGivesTheWidthWhenBandwidthIsZero) {
  auto fx = CreateEffect(EffectType::PeakEq, 44100, 2);
  PeakEqParams p;
  p.bandwidth = 0.0f;
  p.center = 1000.0f;
  p.gain = 12.0f;
  // A narrow band (high Q) falls off sooner than a wide one, and both peak at the setting.
  double edge[2];
  int i = 0;
  for (float q : {0.5f, 8.0f}) {
    p.q = q;
    ASSERT_TRUE(fx->Set(p));
    fx->Reset();
    EXPECT_NEAR(SineGainDb(*fx, 44100, 2, 1000.0)[0], 12.0, 0.5) << q;
    fx->Reset();
    edge[i++] = SineGainDb(*fx, 44100, 2, 1500.0)[0];
  }
  EXPECT_GT(edge[0], 9.0);
  EXPECT_LT(edge[1], 3.0);
}

TEST(PeakEqEffect, CentreAboveWhatTheRateCarriesActsAtItsTop) {
  // The player's treble band at 12 kHz on a 22.05 kHz stream: accepted, and boosting the top.
  auto fx = MakeBand(12000, 9.0f, 22050, 2);
  EXPECT_NEAR(SineGainDb(*fx, 22050, 2, 0.49 * 22050)[0], 9.0, 0.5);
  fx->Reset();
  EXPECT_NEAR(SineGainDb(*fx, 22050, 2, 100.0)[0], 0.0, 0.3);
}

}  // namespace
}  // namespace tb::audio
