// The three reverbs measured on impulse responses: decay time (RT60 from the energy decay curve)
// against the setting, the high-frequency decay ratio, room and reflection levels and timing, and
// Freeverb's room size lengthening the decay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fx_measure.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

using test::fx::Band;
using test::fx::Channel;
using test::fx::DecayTime;
using test::fx::EnergyDb;
using test::fx::ImpulseResponse;

constexpr int kRate = 44100;

// The reverb's part of one channel of an impulse response: the response without the unit impulse
// that the direct sound carries at frame 0.
std::vector<double> Wet(const std::vector<float>& response, int channels, int channel) {
  // Removing 1.0 at frame 0 leaves only the reverb; this relies on the dry path passing the unit
  // impulse unchanged at frame 0, as MixSetsTheReverbLevelBesideTheDrySound checks at 0 dB input
  // gain.
  std::vector<double> wet = Channel(response, channels, channel);
  wet[0] -= 1.0;
  return wet;
}

// The setting plus 20 % and 0.3 s: a 1 s decay at 44100 Hz runs 1.5 s, 66150 frames, well past
// where the energy curve reaches -35 dB.
int FramesFor(double t60, int rate) { return static_cast<int>((1.2 * t60 + 0.3) * rate); }

std::unique_ptr<Effect> MakeReverb(float ms, float hfRatio, int rate, int channels) {
  auto fx = CreateEffect(EffectType::Reverb, rate, channels);
  EXPECT_NE(fx, nullptr);
  ReverbParams p;
  // Input gain and reverb mix both at 0 dB, so the reverb is at full level.
  p.inGain = 0.0f;
  p.reverbMix = 0.0f;
  p.reverbTime = ms;
  p.highFreqRtRatio = hfRatio;
  EXPECT_TRUE(fx->Set(p));
  return fx;
}

TEST(ReverbEffect, DecayTimeFollowsTheReverbTime) {
  struct Case {
    float ms;
    int rate;
    int channels;
  };
  for (const Case& k : {Case{100, kRate, 2}, Case{500, kRate, 2}, Case{1000, kRate, 2},
                        Case{2000, 48000, 2}, Case{3000, kRate, 2}, Case{1000, 22050, 1}}) {
    // An HF ratio of 0.999, the highest accepted, so high frequencies decay nearly as slowly as
    // low ones and the broadband decay time stays at the setting.
    auto fx = MakeReverb(k.ms, 0.999f, k.rate, k.channels);
    const double t60 = k.ms / 1000.0;
    const auto h = ImpulseResponse(*fx, k.channels, FramesFor(t60, k.rate));
    for (int c = 0; c < k.channels; ++c) {
      // The default fit from -5 to -35 dB on each channel's wet part, within 10 % of the setting.
      const double measured = DecayTime(Wet(h, k.channels, c), k.rate);
      std::printf("reverb time %.0f ms, rate %d, channel %d: RT60 %.3f s\n", k.ms, k.rate, c,
                  measured);
      EXPECT_NEAR(measured, t60, 0.1 * t60) << k.ms << " ms at " << k.rate;
    }
  }
}

TEST(ReverbEffect, HighFrequencyRatioShortensTheDecayAt5kHz) {
  constexpr float kMs = 2000;
  for (float ratio : {0.2f, 0.5f, 0.8f}) {
    auto fx = MakeReverb(kMs, ratio, kRate, 2);
    const auto h = ImpulseResponse(*fx, 2, FramesFor(2.0, kRate));
    const auto wet = Wet(h, 2, 0);
    // Low decay in a one-octave band at 250 Hz, high decay in a third-octave band at 5 kHz, so the
    // two bands do not overlap.
    const double low = DecayTime(Band(wet, kRate, 250.0), kRate);
    const double high = DecayTime(Band(wet, kRate, 5000.0, 1.0 / 3.0), kRate);
    std::printf("reverb 2000 ms, HF ratio %.1f: RT60 %.3f s at 250 Hz, %.3f s at 5 kHz\n",
                ratio, low, high);
    EXPECT_NEAR(low, 2.0, 0.2) << ratio;
    // The ratio of high to low decay times must match the setting within 15 %: 0.5 means about 1 s
    // at 5 kHz against 2 s at 250 Hz.
    EXPECT_NEAR(high / low, ratio, 0.15 * ratio) << ratio;
  }
}

TEST(ReverbEffect, MixSetsTheReverbLevelBesideTheDrySound) {
  // Returns the energy in dB of channel 0's reverb over one second, after checking the dry sample
  // at frame 0.
  const auto level = [](float mixDb, float inDb) {
    auto fx = CreateEffect(EffectType::Reverb, kRate, 2);
    ReverbParams p;
    p.reverbMix = mixDb;
    p.inGain = inDb;
    EXPECT_TRUE(fx->Set(p));
    const auto h = ImpulseResponse(*fx, 2, kRate);
    std::vector<double> wet = Channel(h, 2, 0);
    // The dry sample follows the input gain as a linear amplitude: -6 dB gives about 0.501.
    EXPECT_NEAR(wet[0], std::pow(10.0, inDb / 20.0), 1e-5);  // the dry sound at the input gain
    // Frame 0 is cleared so that only the reverb's samples count toward the energy.
    wet[0] = 0.0;
    return EnergyDb(wet);
  };
  const double full = level(0.0f, 0.0f);
  EXPECT_NEAR(level(-10.0f, 0.0f), full - 10.0, 0.01);
  // Mix and input gain add in dB: -10 and -6 lower the reverb energy by 16 dB.
  EXPECT_NEAR(level(-10.0f, -6.0f), full - 16.0, 0.01);
  // -96 dB of mix must leave the reverb more than 95 dB below full level.
  EXPECT_LT(level(-96.0f, 0.0f), full - 95.0);
}

std::unique_ptr<Effect> MakeI3dl2(const I3dl2ReverbParams& p, int rate, int channels) {
  auto fx = CreateEffect(EffectType::I3dl2Reverb, rate, channels);
  EXPECT_NE(fx, nullptr);
  EXPECT_TRUE(fx->Set(p));
  return fx;
}

// The record the player fills, with its own room, decay, diffusion and density.
I3dl2ReverbParams PlayerI3dl2(int room, float decay, float diffusion, float density) {
  // Every field not passed in is set to the player's fixed value, including the reflections level,
  // the delays and the reference frequency.
  I3dl2ReverbParams p;
  p.room = room;
  p.roomHf = 0;
  p.roomRolloffFactor = 0.0f;
  p.decayTime = decay;
  p.decayHfRatio = 0.83f;
  p.reflections = -2602;
  p.reflectionsDelay = 0.007f;
  p.reverb = 200;
  p.reverbDelay = 0.011f;
  p.diffusion = diffusion;
  p.density = density;
  p.hfReference = 5000.0f;
  return p;
}

TEST(I3dl2ReverbEffect, DecayTimeFollowsTheSettingAtLowFrequencies) {
  struct Case {
    float decay;
    float diffusion;
    float density;
    int channels;
  };
  for (const Case& k : {Case{0.5f, 100, 100, 2}, Case{1.49f, 100, 100, 2}, Case{5.0f, 100, 100, 2},
                        Case{12.0f, 100, 100, 1}, Case{1.49f, 0, 0, 2}, Case{3.0f, 50, 20, 2}}) {
    auto fx = MakeI3dl2(PlayerI3dl2(-1000, k.decay, k.diffusion, k.density), kRate, k.channels);
    const auto h = ImpulseResponse(*fx, k.channels, FramesFor(k.decay, kRate));
    for (int c = 0; c < k.channels; ++c) {
      // Measured in the 250 Hz octave, since a decayHfRatio of 0.83 shortens only the higher
      // frequencies.
      const double measured = DecayTime(Band(Wet(h, k.channels, c), kRate, 250.0), kRate);
      std::printf("I3DL2 decay %.2f s, diffusion %.0f, density %.0f, channel %d: RT60 %.3f s\n",
                  k.decay, k.diffusion, k.density, c, measured);
      EXPECT_NEAR(measured, k.decay, 0.1 * k.decay) << k.decay;
    }
  }
}

TEST(I3dl2ReverbEffect, DecayHfRatioShortensTheDecayAtTheReference) {
  for (float ratio : {0.3f, 0.83f}) {
    for (float reference : {2500.0f, 5000.0f}) {
      I3dl2ReverbParams p = PlayerI3dl2(-1000, 3.0f, 100, 100);
      p.decayHfRatio = ratio;
      p.hfReference = reference;
      auto fx = MakeI3dl2(p, kRate, 2);
      // Channel 1's wet part, with a third-octave band at the reference frequency for the high
      // decay.
      const auto wet = Wet(ImpulseResponse(*fx, 2, FramesFor(3.0, kRate)), 2, 1);
      const double low = DecayTime(Band(wet, kRate, 250.0), kRate);
      const double high = DecayTime(Band(wet, kRate, reference, 1.0 / 3.0), kRate);
      std::printf("I3DL2 3 s, HF ratio %.2f at %.0f Hz: RT60 %.3f s low, %.3f s high\n", ratio,
                  reference, low, high);
      EXPECT_NEAR(high / low, ratio, 0.15 * ratio) << ratio << " at " << reference;
    }
  }
}

TEST(I3dl2ReverbEffect, RoomLevelsAreMillibels) {
  const auto roomEnergy = [](const I3dl2ReverbParams& p) {
    auto fx = MakeI3dl2(p, kRate, 2);
    // Energy of two seconds of channel 0's wet part, the whole room effect.
    return EnergyDb(Wet(ImpulseResponse(*fx, 2, kRate * 2), 2, 0));
  };
  const double base = roomEnergy(PlayerI3dl2(-1000, 1.49f, 100, 100));
  // 1000 mB is 10 dB.
  EXPECT_NEAR(roomEnergy(PlayerI3dl2(-2000, 1.49f, 100, 100)), base - 10.0, 0.01);
  // -10000 mB is -100 dB; the room must fall more than 89 dB below the base level.
  EXPECT_LT(roomEnergy(PlayerI3dl2(-10000, 1.49f, 100, 100)), base - 89.0);
  // The late reverb carries most of the room effect with the player's levels; lowering it by
  // 1000 mB takes close to 10 dB off the whole.
  I3dl2ReverbParams quieter = PlayerI3dl2(-1000, 1.49f, 100, 100);
  // Only the late reverb level is lowered, in millibels like room.
  quieter.reverb -= 1000;
  EXPECT_NEAR(roomEnergy(quieter), base - 10.0, 1.0);
}

TEST(I3dl2ReverbEffect, FirstReflectionComesAfterTheReflectionsDelay) {
  for (float delay : {0.0f, 0.007f, 0.05f, 0.3f}) {
    // Room 0 mB and reflections 0 mB make the first reflection strong enough to be the first
    // sample after the dry one to differ from zero.
    I3dl2ReverbParams p = PlayerI3dl2(0, 1.0f, 100, 100);
    p.reflections = 0;
    p.reflectionsDelay = delay;
    auto fx = MakeI3dl2(p, kRate, 2);
    const auto wet = Wet(ImpulseResponse(*fx, 2, kRate), 2, 0);
    size_t first = 0;
    while (first < wet.size() && wet[first] == 0.0) ++first;
    // Delays 0.007, 0.05 and 0.3 s give 309, 2205 and 13230 frames at 44100 Hz; delay 0 puts the
    // reflection at frame 0, beside the dry sample.
    EXPECT_EQ(first, static_cast<size_t>(std::lround(delay * kRate))) << delay;
  }
}

TEST(I3dl2ReverbEffect, RoomHfLowersTheHighFrequenciesOfTheRoomOnly) {
  I3dl2ReverbParams p = PlayerI3dl2(-1000, 1.0f, 100, 100);
  const auto bands = [&](int roomHf) {
    p.roomHf = roomHf;
    auto fx = MakeI3dl2(p, kRate, 2);
    const auto wet = Wet(ImpulseResponse(*fx, 2, kRate * 2), 2, 0);
    // Energies of the wet part through a one-octave band at 100 Hz and a 0.2-octave band at 5 kHz.
    return std::pair{EnergyDb(Band(wet, kRate, 100.0)), EnergyDb(Band(wet, kRate, 5000.0, 0.2))};
  };
  const auto [low0, high0] = bands(0);
  const auto [low1, high1] = bands(-1200);
  EXPECT_NEAR(low1, low0, 0.5);
  // -1200 mB of roomHf takes 12 dB off the high band while the low band moves less than 0.5 dB.
  EXPECT_NEAR(high1, high0 - 12.0, 1.0);
}

TEST(FreeverbEffect, RoomSizeLengthensTheDecay) {
  // Starts at 0, so the first room size only needs a positive decay time.
  double previous = 0.0;
  for (float room : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    auto fx = CreateEffect(EffectType::Freeverb, kRate, 2);
    FreeverbParams p;
    p.dryMix = 0.0f;
    p.wetMix = 3.0f;
    p.roomSize = room;
    p.damp = 0.5f;
    ASSERT_TRUE(fx->Set(p));
    const auto h = ImpulseResponse(*fx, 2, kRate * 8);
    const double t = DecayTime(Channel(h, 2, 0), kRate);
    std::printf("Freeverb room %.2f: RT60 %.3f s\n", room, t);
    // Each step of 0.25 in room size must lengthen the decay by more than 20 %.
    EXPECT_GT(t, previous * 1.2) << room;
    previous = t;
  }
}

TEST(FreeverbEffect, DryAndWetMixTheInputAndTheTanks) {
  // Without wet the input passes at the dry gain alone; with both, the output is their sum.
  auto dryOnly = CreateEffect(EffectType::Freeverb, kRate, 2);
  FreeverbParams p;
  p.dryMix = 0.4f;
  p.wetMix = 0.0f;
  ASSERT_TRUE(dryOnly->Set(p));
  const auto h = ImpulseResponse(*dryOnly, 2, kRate / 2);
  // With interleaved stereo, h[0] and h[1] are frame 0 of left and right; from index 2 on every
  // sample is zero, so nothing but the dry gain comes through.
  EXPECT_FLOAT_EQ(h[0], 0.4f);
  for (size_t i = 2; i < h.size(); ++i) ASSERT_EQ(h[i], 0.0f) << i;

  auto wetOnly = CreateEffect(EffectType::Freeverb, kRate, 2);
  auto both = CreateEffect(EffectType::Freeverb, kRate, 2);
  p.dryMix = 0.0f;
  p.wetMix = 1.5f;
  ASSERT_TRUE(wetOnly->Set(p));
  p.dryMix = 0.4f;
  ASSERT_TRUE(both->Set(p));
  const auto w = ImpulseResponse(*wetOnly, 2, kRate / 2);
  const auto b = ImpulseResponse(*both, 2, kRate / 2);
  EXPECT_GT(EnergyDb(Channel(w, 2, 0)), -40.0);
  // The dry and wet paths add: the output with both equals the wet-only output plus 0.4 at frame 0
  // and matches it everywhere after.
  EXPECT_NEAR(b[0], 0.4f + w[0], 1e-6);
  for (size_t i = 2; i < b.size(); ++i) ASSERT_NEAR(b[i], w[i], 1e-6) << i;
}

TEST(FreeverbEffect, WidthSpreadsTheTanksAcrossThePair) {
  // Width 0 puts the same reverb on both sides; width 1 keeps the two tanks apart.
  const auto sides = [](float width) {
    auto fx = CreateEffect(EffectType::Freeverb, kRate, 2);
    FreeverbParams p;
    p.dryMix = 0.0f;
    p.wetMix = 1.0f;
    p.width = width;
    EXPECT_TRUE(fx->Set(p));
    const auto h = ImpulseResponse(*fx, 2, kRate);
    return std::pair{Channel(h, 2, 0), Channel(h, 2, 1)};
  };
  const auto [l0, r0] = sides(0.0f);
  // Width 0 makes the two channels equal sample for sample.
  for (size_t n = 0; n < l0.size(); ++n) ASSERT_FLOAT_EQ(l0[n], r0[n]) << n;
  const auto [l1, r1] = sides(1.0f);
  double difference = 0.0;
  for (size_t n = 0; n < l1.size(); ++n) difference += (l1[n] - r1[n]) * (l1[n] - r1[n]);
  // At width 1 the energy of the left minus right difference must come within 6 dB of the left
  // channel's own energy.
  EXPECT_GT(10.0 * std::log10(difference), EnergyDb(l1) - 6.0);
}

}  // namespace
}  // namespace tb::audio
