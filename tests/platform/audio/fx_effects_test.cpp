// What every built-in effect shares: creation, record sizes and defaults, the records the player
// fills accepted at the ends of their ranges, records out of range refused whole, silence staying
// silence, tails dying out to exact zeros without denormal numbers, Reset, and the volume stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "fx_measure.h"
#include "platform/audio/fx.h"

namespace tb::audio {
namespace {

using test::fx::ImpulseResponse;

// The seven built-in types that each "all effects" test below loops over; a type left out of this
// array is not checked by those tests.
constexpr EffectType kAllTypes[] = {EffectType::I3dl2Reverb, EffectType::Reverb,
                                    EffectType::Volume,      EffectType::PeakEq,
                                    EffectType::Compressor,  EffectType::Echo,
                                    EffectType::Freeverb};

// The limits are inclusive at both ends: kMinEffectRate and kMaxEffectRate with 1 and
// kMaxEffectChannels channels must all succeed, and one step past any of them must give nullptr.
TEST(Effects, CreateChecksTypeRateAndChannels) {
  for (EffectType t : kAllTypes) {
    auto fx = CreateEffect(t, 44100, 2);
    // ASSERT rather than EXPECT, so a null effect ends this iteration before Type() dereferences
    // it.
    ASSERT_NE(fx, nullptr) << static_cast<uint32_t>(t);
    EXPECT_EQ(fx->Type(), t);
    EXPECT_NE(CreateEffect(t, kMinEffectRate, 1), nullptr);
    EXPECT_NE(CreateEffect(t, kMaxEffectRate, kMaxEffectChannels), nullptr);
    EXPECT_EQ(CreateEffect(t, kMinEffectRate - 1, 2), nullptr);
    EXPECT_EQ(CreateEffect(t, kMaxEffectRate + 1, 2), nullptr);
    EXPECT_EQ(CreateEffect(t, 44100, 0), nullptr);
    EXPECT_EQ(CreateEffect(t, 44100, kMaxEffectChannels + 1), nullptr);
  }
  // Each of these values is cast to EffectType and must be refused, so CreateEffect has to reject
  // values that are not among the known types rather than fail in some other way.
  for (uint32_t unknown : {0u, 7u, 9u, 0x10000u, 0x10015u})
    EXPECT_EQ(CreateEffect(static_cast<EffectType>(unknown), 44100, 2), nullptr) << unknown;
}

template <class Record>
void ExpectDefaultRecord(EffectType type) {
  EXPECT_EQ(EffectRecordSize(type), sizeof(Record));
  auto fx = CreateEffect(type, 48000, 2);
  Record got;
  // Filling with 0x55 before Get means any byte that Get leaves unwritten will differ from the
  // defaults in the memcmp below, so a partial copy fails.
  std::memset(static_cast<void*>(&got), 0x55, sizeof got);
  ASSERT_TRUE(fx->Get(got));
  // Compared by bytes, not by field, so the defaults must match Record{} bit for bit, including
  // the sign of zero floats.
  const Record defaults{};
  EXPECT_EQ(std::memcmp(&got, &defaults, sizeof got), 0) << static_cast<uint32_t>(type);
  // Four bytes is smaller than every record here (VolumeParams, the smallest, is 8 bytes), so this
  // call must fail without writing the buffer.
  char small[4];
  EXPECT_FALSE(fx->GetParameters(small, sizeof small));
}

TEST(Effects, RecordSizesAndDefaults) {
  ExpectDefaultRecord<I3dl2ReverbParams>(EffectType::I3dl2Reverb);
  ExpectDefaultRecord<ReverbParams>(EffectType::Reverb);
  ExpectDefaultRecord<VolumeParams>(EffectType::Volume);
  ExpectDefaultRecord<PeakEqParams>(EffectType::PeakEq);
  ExpectDefaultRecord<CompressorParams>(EffectType::Compressor);
  ExpectDefaultRecord<EchoParams>(EffectType::Echo);
  ExpectDefaultRecord<FreeverbParams>(EffectType::Freeverb);
  // Type value 7 is refused by CreateEffect above, and its record size is reported as 0.
  EXPECT_EQ(EffectRecordSize(static_cast<EffectType>(7)), 0u);
  // Records of 32-bit fields only, so that they are copied as the caller laid them out.
  EXPECT_EQ(sizeof(FreeverbParams), 28u);
  // These sizes are each four bytes times the number of fields the tests set, for example seven
  // fields give FreeverbParams 28 bytes.
  EXPECT_EQ(sizeof(ReverbParams), 16u);
  EXPECT_EQ(sizeof(I3dl2ReverbParams), 48u);
  EXPECT_EQ(sizeof(EchoParams), 24u);
  EXPECT_EQ(sizeof(PeakEqParams), 24u);
  EXPECT_EQ(sizeof(CompressorParams), 24u);
  EXPECT_EQ(sizeof(VolumeParams), 8u);
}

// Sets `r` on a new effect and reads it back: true when taken exactly.
template <class Record>
bool Takes(EffectType type, const Record& r) {
  // A fresh effect for every call, so a record refused or taken earlier cannot influence this one.
  auto fx = CreateEffect(type, 44100, 2);
  // Returns false only when Set refuses; a record that is taken but read back differently still
  // returns true and fails through the EXPECT below.
  if (!fx->Set(r)) return false;
  Record back;
  EXPECT_TRUE(fx->Get(back));
  // Bytewise equality: an accepted value that the effect clamps or rounds on the way in fails
  // here.
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
  return true;
}

// Each mutation of the default record must be refused, leaving the effect's record as it was.
template <class Record>
void ExpectRefused(EffectType type, const std::vector<std::function<void(Record&)>>& mutations) {
  auto fx = CreateEffect(type, 44100, 2);
  // Every Set in the loop must fail, so the record read back must stay equal to these defaults
  // after each mutation.
  const Record before{};
  for (size_t i = 0; i < mutations.size(); ++i) {
    // Each mutation starts from a fresh default record, so only that mutation's changes make it
    // out of range.
    Record r{};
    mutations[i](r);
    EXPECT_FALSE(fx->Set(r)) << static_cast<uint32_t>(type) << " mutation " << i;
    Record now;
    ASSERT_TRUE(fx->Get(now));
    // Proves the refusal is whole: no field of a refused record, even a valid one, may be kept.
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << "mutation " << i;
  }
  Record r{};
  // Besides range checks, SetParameters must refuse a size four bytes short or long and a null
  // pointer with the right size.
  EXPECT_FALSE(fx->SetParameters(&r, sizeof r - 4));
  EXPECT_FALSE(fx->SetParameters(&r, sizeof r + 4));
  EXPECT_FALSE(fx->SetParameters(nullptr, sizeof r));
}

// NaN compares false against every bound, so it is refused only if the range check is written so
// that a failed comparison rejects; several mutations below require that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The player's settings mapped to records: Freeverb dry is 1 - mix and wet is mix * 3, so mix 1
// and room 0 give dry 0, wet 3, roomSize 0, damp 1; every record taken here uses channel -1.
TEST(Effects, PlayerRecordsAtTheEndsOfTheirRangesAreTaken) {
  // Freeverb from reverb mix 0 and 100 %, room and damp 0 and 100 %.
  for (float mix : {0.0f, 1.0f})
    for (float room : {0.0f, 1.0f})
      EXPECT_TRUE(Takes(EffectType::Freeverb,
                        FreeverbParams{1 - mix, mix * 3, room, 1 - room, 1.0f, 0, -1}));
  // Decay-time reverb: time 1..3000 ms, HF ratio 0.001..0.999, mix -96..0 dB.
  EXPECT_TRUE(Takes(EffectType::Reverb, ReverbParams{0, -96, 1, 0.001f}));
  // The other ends of the decay-time reverb's ranges: 0 dB mix, 3000 ms and a ratio of 0.999.
  EXPECT_TRUE(Takes(EffectType::Reverb, ReverbParams{0, 0, 3000, 0.999f}));
  // I3DL2: room -10000..0 mB, decay 0.1..20 s, diffusion and density 0..100 %.
  EXPECT_TRUE(Takes(EffectType::I3dl2Reverb, I3dl2ReverbParams{-10000, 0, 0.0f, 0.1f, 0.83f,
                                                                 -2602, 0.007f, 200, 0.011f, 0,
                                                                 0, 5000}));
  // The same I3DL2 record at room 0 mB, 20 s decay and diffusion and density of 100 %.
  EXPECT_TRUE(Takes(EffectType::I3dl2Reverb, I3dl2ReverbParams{0, 0, 0.0f, 20.0f, 0.83f, -2602,
                                                                 0.007f, 200, 0.011f, 100, 100,
                                                                 5000}));
  // Echo: delay 10..2000 ms, feedback 0..90 %, mix 0..100 %.
  EXPECT_TRUE(Takes(EffectType::Echo, EchoParams{1, 0, 0, 0.01f, 1, -1}));
  // Highest accepted echo: dry 0, wet 1, feedback 0.9 and 2 s of delay.
  EXPECT_TRUE(Takes(EffectType::Echo, EchoParams{0, 1, 0.9f, 2.0f, 1, -1}));
  // Equaliser bands of -15..15 dB at 20 Hz .. 20 kHz, and the preamp 10^(-15/20)..1.
  EXPECT_TRUE(Takes(EffectType::PeakEq, PeakEqParams{0, 2.5f, 0, 20, -15, -1}));
  EXPECT_TRUE(Takes(EffectType::PeakEq, PeakEqParams{0, 2.5f, 0, 20000, 15, -1}));
  // 10^(-15/20) is about 0.178, the player's lowest volume; 1.0 is its highest.
  EXPECT_TRUE(Takes(EffectType::Volume, VolumeParams{-1, std::pow(10.0f, -15.0f / 20.0f)}));
  EXPECT_TRUE(Takes(EffectType::Volume, VolumeParams{-1, 1.0f}));
  // Compressor: gain -20..20 dB, threshold -60..0 dB, ratio 1..20, attack 0.01..500 ms,
  // release 10..2000 ms.
  EXPECT_TRUE(Takes(EffectType::Compressor, CompressorParams{-20, -60, 1, 0.01f, 10, -1}));
  // Compressor at the top of each range: +20 dB gain, 0 dB threshold, ratio 20, 500 ms attack,
  // 2000 ms release.
  EXPECT_TRUE(Takes(EffectType::Compressor, CompressorParams{20, 0, 20, 500, 2000, -1}));
}

TEST(Effects, RecordsOutOfRangeAreRefusedWhole) {
  // Values just past each end of the ranges taken above; the channel values 0, 1 and 3 are refused
  // while the records taken above all use -1.
  ExpectRefused<FreeverbParams>(EffectType::Freeverb, {
      [](auto& r) { r.dryMix = -0.1f; }, [](auto& r) { r.dryMix = 1.1f; },
      [](auto& r) { r.wetMix = 3.1f; }, [](auto& r) { r.roomSize = 1.01f; },
      [](auto& r) { r.damp = kNaN; }, [](auto& r) { r.width = -0.5f; },
      [](auto& r) { r.mode = 1; }, [](auto& r) { r.channel = 0; },
      [](auto& r) { r.roomSize = 0.9f; r.wetMix = 4.0f; },  // one bad field spoils the rest
  });
  // inGain above 0 dB is refused, as are a reverb time outside 1..3000 ms and an HF ratio of
  // exactly 0 or 1.
  ExpectRefused<ReverbParams>(EffectType::Reverb, {
      [](auto& r) { r.inGain = 1.0f; }, [](auto& r) { r.reverbMix = -97.0f; },
      [](auto& r) { r.reverbTime = 0.0f; }, [](auto& r) { r.reverbTime = 3001.0f; },
      [](auto& r) { r.highFreqRtRatio = 0.0f; }, [](auto& r) { r.highFreqRtRatio = 1.0f; },
      [](auto& r) { r.reverbTime = kNaN; },
  });
  // Each I3DL2 field just outside its range, on one side or both, plus a NaN reference frequency.
  ExpectRefused<I3dl2ReverbParams>(EffectType::I3dl2Reverb, {
      [](auto& r) { r.room = 1; }, [](auto& r) { r.room = -10001; },
      [](auto& r) { r.roomHf = 100; }, [](auto& r) { r.roomRolloffFactor = 11.0f; },
      [](auto& r) { r.decayTime = 0.09f; }, [](auto& r) { r.decayTime = 21.0f; },
      [](auto& r) { r.decayHfRatio = 0.05f; }, [](auto& r) { r.decayHfRatio = 2.1f; },
      [](auto& r) { r.reflections = 1001; }, [](auto& r) { r.reflectionsDelay = 0.31f; },
      [](auto& r) { r.reverb = 2001; }, [](auto& r) { r.reverbDelay = 0.11f; },
      [](auto& r) { r.diffusion = 101.0f; }, [](auto& r) { r.density = -1.0f; },
      [](auto& r) { r.hfReference = 10.0f; }, [](auto& r) { r.hfReference = kNaN; },
  });
  // Feedback of exactly 1.0 is refused, so the accepted maximum stays below 1, and a stereo value
  // of 2 is refused.
  ExpectRefused<EchoParams>(EffectType::Echo, {
      [](auto& r) { r.dryMix = 1.5f; }, [](auto& r) { r.wetMix = -0.1f; },
      [](auto& r) { r.feedback = 1.0f; }, [](auto& r) { r.feedback = -0.5f; },
      [](auto& r) { r.delay = 0.0f; }, [](auto& r) { r.delay = 2.01f; },
      [](auto& r) { r.stereo = 2; }, [](auto& r) { r.channel = 1; },
      [](auto& r) { r.delay = kNaN; },
  });
  // Bandwidth 0 is accepted only together with a Q above 0 (see the Q test of the equaliser); with
  // both at 0 the band has no width and the record is refused.
  ExpectRefused<PeakEqParams>(EffectType::PeakEq, {
      [](auto& r) { r.band = 1; }, [](auto& r) { r.bandwidth = -1.0f; },
      [](auto& r) { r.bandwidth = 11.0f; }, [](auto& r) { r.bandwidth = 0.0f; r.q = 0.0f; },
      [](auto& r) { r.q = 101.0f; }, [](auto& r) { r.center = 0.0f; },
      [](auto& r) { r.center = kNaN; }, [](auto& r) { r.gain = 15.5f; },
      [](auto& r) { r.gain = -16.0f; }, [](auto& r) { r.channel = 3; },
  });
  // Attack 0 is below the 0.01 ms minimum and release 5001 ms is beyond the range.
  ExpectRefused<CompressorParams>(EffectType::Compressor, {
      [](auto& r) { r.gain = 61.0f; }, [](auto& r) { r.threshold = 1.0f; },
      [](auto& r) { r.threshold = -61.0f; }, [](auto& r) { r.ratio = 0.5f; },
      [](auto& r) { r.attack = 0.0f; }, [](auto& r) { r.release = 0.0f; },
      [](auto& r) { r.release = 5001.0f; }, [](auto& r) { r.ratio = kNaN; },
      [](auto& r) { r.channel = 0; },
  });
  // Volume 16 is taken in VolumeEffect below while 17 is refused.
  ExpectRefused<VolumeParams>(EffectType::Volume, {
      [](auto& r) { r.volume = -0.01f; }, [](auto& r) { r.volume = 17.0f; },
      [](auto& r) { r.volume = kNaN; }, [](auto& r) { r.channel = 0; },
  });
}

// A record with every delay and decay long or strong, so that tails last and fields are busy.
void SetLongTails(Effect& fx) {
  // Volume and Compressor keep their defaults through the default branch.
  switch (fx.Type()) {
    case EffectType::Reverb: ASSERT_TRUE(fx.Set(ReverbParams{0, 0, 3000, 0.5f})); break;
    case EffectType::I3dl2Reverb: {
      // Starts from the default record and changes only the decay time and reflections level.
      I3dl2ReverbParams p;
      p.decayTime = 5.0f;
      p.reflections = 1000;
      ASSERT_TRUE(fx.Set(p));
      break;
    }
    // Feedback 0.9 is the highest accepted, so each 0.2 s echo keeps 90 % of the last and the tail
    // runs longest.
    case EffectType::Echo: ASSERT_TRUE(fx.Set(EchoParams{1, 1, 0.9f, 0.2f, 1, -1})); break;
    case EffectType::Freeverb: ASSERT_TRUE(fx.Set(FreeverbParams{1, 3, 0.9f, 0.1f, 1, 0, -1})); break;
    // A 0.1-octave band at +15 dB near the bottom of the audio range, so the filter rings for a
    // long time after an impulse.
    case EffectType::PeakEq: ASSERT_TRUE(fx.Set(PeakEqParams{0, 0.1f, 0, 30, 15, -1})); break;
    default: break;
  }
}

// Zero input must give exactly zero output for every type at 1, 2 and 6 channels, even with long
// tails set, across one second.
TEST(Effects, SilenceStaysSilence) {
  for (EffectType t : kAllTypes) {
    for (int channels : {1, 2, 6}) {
      auto fx = CreateEffect(t, 44100, channels);
      SetLongTails(*fx);
      std::vector<float> x(static_cast<size_t>(44100) * channels, 0.0f);
      fx->Process(x.data(), 44100);
      for (float v : x) ASSERT_EQ(v, 0.0f) << static_cast<uint32_t>(t) << ", " << channels;
    }
  }
}

TEST(Effects, TailsDieOutToZerosWithoutDenormals) {
  // A low rate keeps the 200 s run to 1.6 million frames per channel.
  constexpr int kRate = 8000;
  for (EffectType t : kAllTypes) {
    for (int channels : {1, 2}) {
      auto fx = CreateEffect(t, kRate, channels);
      SetLongTails(*fx);
      const int frames = 200 * kRate;
      // Block size 4096, so the loop makes about 391 Process calls per run instead of 3125 at the
      // default 512.
      const auto h = ImpulseResponse(*fx, channels, frames, {}, 1.0f, 4096);
      size_t subnormals = 0;
      // Every sample of the run counts, the impulse and the whole tail included.
      for (float v : h) subnormals += std::fpclassify(v) == FP_SUBNORMAL;
      EXPECT_EQ(subnormals, 0u) << static_cast<uint32_t>(t) << ", " << channels;
      size_t last = h.size();
      while (last > 0 && h[last - 1] == 0.0f) --last;
      // The last non-zero sample must lie more than one second before the end: with 2 channels the
      // final 16000 samples must all be exactly 0.0f.
      EXPECT_LT(last, h.size() - static_cast<size_t>(kRate) * channels)
          << static_cast<uint32_t>(t) << " still sounding at the end";
    }
  }
}

// A tenth of a second of impulse response fills the delay lines and filters; after Reset one
// second of silence must come out as exact zeros, as for a fresh effect.
TEST(Effects, ResetForgetsTheTail) {
  for (EffectType t : kAllTypes) {
    auto fx = CreateEffect(t, 44100, 2);
    SetLongTails(*fx);
    ImpulseResponse(*fx, 2, 4410);
    fx->Reset();
    std::vector<float> x(44100 * 2, 0.0f);
    fx->Process(x.data(), 44100);
    for (float v : x) ASSERT_EQ(v, 0.0f) << static_cast<uint32_t>(t);
  }
}

TEST(VolumeEffect, ScalesEverySampleByTheVolume) {
  // Volumes from silence through unity to 16, above 1 as well, each checked with kAllChannels on
  // 1, 2 and 5 channels.
  for (float volume : {0.0f, std::pow(10.0f, -15.0f / 20.0f), 0.5f, 1.0f, 4.0f, 16.0f}) {
    for (int channels : {1, 2, 5}) {
      auto fx = CreateEffect(EffectType::Volume, 44100, channels);
      ASSERT_TRUE(fx->Set(VolumeParams{kAllChannels, volume}));
      std::vector<float> x(static_cast<size_t>(1000) * channels);
      for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * static_cast<float>(i)) * 0.7f;
      const auto in = x;
      fx->Process(x.data(), 1000);
      // Exact equality: each output must equal the single float product of input and volume, with
      // no other rounding step in between.
      for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], in[i] * volume) << volume;
    }
  }
}

}  // namespace
}  // namespace tb::audio
