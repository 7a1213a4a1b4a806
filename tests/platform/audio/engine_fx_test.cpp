// The built-in effects on a channel: what a playing stream renders is its source through the
// effect's own DSP, effects and sample callbacks run by priority, parameters change from the next
// block, removal (also from inside the chain) and freeing the channel take effects out, and stale
// handles, wrong records and unknown types give their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"

namespace tb::audio {
namespace {

using test::WaitBuffered;

// The engine, the sine sources and the offline effects all run at this rate, so heard and expected
// output can match sample for sample.
constexpr int kRate = 44100;

// Renders `frames` stereo frames of the capture output, a buffered stretch at a time.
std::vector<float> RenderFrom(Handle h, int frames) {
  // Works in pieces of up to 2048 frames and waits for each piece to be buffered first, so no
  // underrun gap enters the output. For example, 16384 frames are 8 pieces.
  std::vector<float> out(2 * static_cast<size_t>(frames));
  for (int done = 0; done < frames;) {
    const int n = std::min(2048, frames - done);
    EXPECT_TRUE(WaitBuffered(h, n));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function.
    EXPECT_EQ(CaptureRender(out.data() + 2 * done, n), n);
    done += n;
  }
  return out;
}

// The sine source's stereo frames [from, from + frames), interleaved.
std::vector<float> Sine(int64_t from, int frames, double hz = 440.0) {
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    // Interleaved: float 2f is the left channel and float 2f + 1 the right channel of frame f.
    for (int c = 0; c < 2; ++c) x[2 * f + c] = test::SineSource::Value(kRate, hz, from + f, c);
  }
  return x;
}

class EngineEffects : public ::testing::Test {
 protected:
  // Each test starts a capture engine and TearDown frees it, so no stream or effect outlives its
  // test.
  void SetUp() override { ASSERT_TRUE(InitCaptureEngine(kRate)); }
  void TearDown() override { FreeEngine(); }

  // A stereo sine of `frames` frames at kRate; kRate frames is one second.
  static Handle Stream(int64_t frames, uint32_t flags = 0, double hz = 440.0) {
    const Handle h =
        CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, frames, hz), flags);
    EXPECT_NE(h, 0u);
    return h;
  }
};

template <class Record>
Handle AddEffect(Handle channel, EffectType type, const Record& record, int priority = 0) {
  // The handle is returned even when a step failed; the failure is recorded by the EXPECTs.
  const Handle fx = SetEffect(channel, type, priority);
  EXPECT_NE(fx, 0u) << static_cast<int>(LastError());
  EXPECT_TRUE(SetEffectParameters(fx, &record, sizeof record));
  return fx;
}

struct EffectCase {
  const char* name;
  EffectType type;
  // The record is kept as raw bytes, so records of different types fit one list.
  std::vector<uint8_t> record;
  double hz;
};

template <class Record>
EffectCase Case(const char* name, EffectType type, const Record& r, double hz = 440.0) {
  // Copies the record byte for byte, which only makes sense for records that can be copied
  // bitwise.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  return {name, type, std::vector<uint8_t>(bytes, bytes + sizeof r), hz};
}

std::vector<EffectCase> PlayerRecords() {
  FreeverbParams freeverb;
  freeverb.dryMix = 0.7f;
  freeverb.wetMix = 0.9f;
  ReverbParams reverb;
  reverb.reverbMix = -10.0f;
  reverb.reverbTime = 1000.0f;
  I3dl2ReverbParams i3dl2;
  i3dl2.roomHf = 0;
  EchoParams echo;
  echo.dryMix = 0.7f;
  echo.wetMix = 0.3f;
  echo.feedback = 0.4f;
  echo.delay = 0.01f;
  echo.stereo = 1;
  PeakEqParams eq;
  eq.bandwidth = 2.5f;
  eq.center = 1000.0f;
  eq.gain = 9.0f;
  CompressorParams compressor;
  compressor.threshold = -20.0f;
  compressor.ratio = 4.0f;
  compressor.attack = 20.0f;
  VolumeParams volume;
  volume.volume = 0.5f;
  // The peak EQ case plays a 1000 Hz sine, the centre of its band, so the 9 dB gain acts on what
  // is heard; every other case plays 440 Hz.
  return {Case("freeverb", EffectType::Freeverb, freeverb),
          Case("reverb", EffectType::Reverb, reverb),
          Case("i3dl2", EffectType::I3dl2Reverb, i3dl2),
          Case("echo", EffectType::Echo, echo),
          Case("peak eq", EffectType::PeakEq, eq, 1000.0),
          Case("compressor", EffectType::Compressor, compressor),
          Case("volume", EffectType::Volume, volume)};
}

TEST_F(EngineEffects, APlayingStreamSoundsAsItsSourceThroughTheEffect) {
  constexpr int kFrames = 16384;
  for (const EffectCase& k : PlayerRecords()) {
    SCOPED_TRACE(k.name);
    // One second of sine, longer than the 16384 frames rendered.
    const Handle h = Stream(kRate, 0, k.hz);
    const Handle fx = SetEffect(h, k.type, 0);
    ASSERT_NE(fx, 0u);
    ASSERT_TRUE(SetEffectParameters(fx, k.record.data(), k.record.size()));
    ASSERT_TRUE(Play(h, false));
    const std::vector<float> heard = RenderFrom(h, kFrames);

    // The same effect type, rate, channels and record, run outside the engine on a dry copy of the
    // sine. Pieces of 1000 frames leave a last piece of 16384 − 16000 = 384.
    auto offline = CreateEffect(k.type, kRate, 2);
    ASSERT_TRUE(offline->SetParameters(k.record.data(), k.record.size()));
    std::vector<float> expected = Sine(0, kFrames, k.hz);
    for (int at = 0; at < kFrames; at += 1000) {
      offline->Process(expected.data() + 2 * at, std::min(1000, kFrames - at));
    }
    // The largest difference from the dry sine; this catches an effect that passes the sound
    // through untouched.
    double changed = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
      // What is heard is saturated at full scale.
      ASSERT_NEAR(heard[i], std::clamp(expected[i], -1.0f, 1.0f), 1e-5) << "sample " << i;
      // Float i is frame i / 2 on channel i % 2.
      changed = std::max(changed, std::abs(static_cast<double>(heard[i]) -
                                           test::SineSource::Value(kRate, k.hz, i / 2, i % 2)));
    }
    EXPECT_GT(changed, 1e-3) << "the effect left the sound as it was";
    // Each case's stream is freed before the next plays, so their sounds do not mix in the capture
    // output.
    ASSERT_TRUE(FreeStream(h));
  }
}

// A sample callback that keeps the first sample of the last block it saw.
void Probe(Handle, Handle, float* buffer, uint32_t, void* user) {
  *static_cast<float*>(user) = buffer[0];
}

VolumeParams Gain(float volume) {
  VolumeParams p;
  p.volume = volume;
  return p;
}

TEST_F(EngineEffects, EffectsAndSampleCallbacksRunByPriority) {
  const Handle h = Stream(kRate, kStreamDecode);
  float seen[4] = {};
  // Added out of order; they run 30, 20 (x0.5), 15, 10 (x0.25), 5, and the last added of the
  // two at priority 5 after the first.
  ASSERT_NE(AddSampleCallback(h, Probe, &seen[2], 5), 0u);
  AddEffect(h, EffectType::Volume, Gain(0.25f), 10);
  ASSERT_NE(AddSampleCallback(h, Probe, &seen[0], 30), 0u);
  AddEffect(h, EffectType::Volume, Gain(0.5f), 20);
  ASSERT_NE(AddSampleCallback(h, Probe, &seen[1], 15), 0u);
  AddEffect(h, EffectType::Volume, Gain(2.0f), 5);
  ASSERT_NE(AddSampleCallback(h, Probe, &seen[3], 5), 0u);

  std::vector<float> block(2 * 256);
  ASSERT_EQ(GetData(h, block.data(), 256), 256);  // 32 frames
  // The first read used 256 bytes = 32 frames, so this block starts at frame 32, and each probe
  // keeps its left sample.
  ASSERT_EQ(GetData(h, block.data(), 2048), 2048);
  // With x at priority 30: ×0.5 at 20 gives 0.5x for the probe at 15; ×0.25 at 10 gives 0.125x for
  // the first probe at 5; ×2 then gives 0.25x for the later probe at 5 and for the output.
  const float x = test::SineSource::Value(kRate, 440, 32, 0);
  EXPECT_FLOAT_EQ(seen[0], x);
  EXPECT_FLOAT_EQ(seen[1], 0.5f * x);
  EXPECT_FLOAT_EQ(seen[2], 0.125f * x);
  EXPECT_FLOAT_EQ(seen[3], 0.25f * x);
  EXPECT_FLOAT_EQ(block[0], 0.25f * x);
}

TEST_F(EngineEffects, ParametersAndRemovalApplyFromTheNextBlock) {
  const Handle h = Stream(kRate, kStreamDecode);
  const Handle fx = AddEffect(h, EffectType::Volume, Gain(0.5f));
  std::vector<float> block(2 * 64);
  // Reads the next 64 frames (512 bytes) and divides the left sample of their second frame,
  // block[2], by the dry sine at frame + 1.
  auto gainOfNextBlock = [&](int64_t frame) {
    EXPECT_EQ(GetData(h, block.data(), 64 * 8), 64 * 8);
    return block[2] / test::SineSource::Value(kRate, 440, frame + 1, 0);
  };
  EXPECT_FLOAT_EQ(gainOfNextBlock(0), 0.5f);
  VolumeParams read;
  ASSERT_TRUE(GetEffectParameters(fx, &read, sizeof read));
  EXPECT_EQ(read.volume, 0.5f);
  EXPECT_EQ(read.channel, kAllChannels);

  const VolumeParams louder = Gain(3.0f);
  ASSERT_TRUE(SetEffectParameters(fx, &louder, sizeof louder));
  // The new volume applies from the very next block, frames 64–127.
  EXPECT_FLOAT_EQ(gainOfNextBlock(64), 3.0f);

  ASSERT_TRUE(RemoveEffect(h, fx));
  EXPECT_FLOAT_EQ(gainOfNextBlock(128), 1.0f);
  // A removed effect's handle is gone, so a second removal gets the handle error.
  EXPECT_FALSE(RemoveEffect(h, fx));
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_FALSE(GetEffectParameters(fx, &read, sizeof read));
  EXPECT_EQ(LastError(), Error::Handle);
}

struct SelfRemoval {
  Handle channel = 0;
  Handle fx = 0;
  bool removed = false;
  bool retuned = false;
};

// Runs after the effect: retunes it, then removes it, from inside the chain.
void RemoveFromInside(Handle, Handle channel, float*, uint32_t, void* user) {
  auto* s = static_cast<SelfRemoval*>(user);
  // The callback runs for every block; this flag makes it act only in the first block.
  if (s->removed) return;
  const VolumeParams quarter = Gain(0.25f);
  s->retuned = SetEffectParameters(s->fx, &quarter, sizeof quarter);
  s->removed = RemoveEffect(channel, s->fx);
}

TEST_F(EngineEffects, AnEffectRemovedFromInsideTheChainStopsAfterThatBlock) {
  const Handle h = Stream(kRate, kStreamDecode);
  SelfRemoval s;
  s.channel = h;
  s.fx = AddEffect(h, EffectType::Volume, Gain(0.5f));
  // Priority −100 is below the effect's 0, so the callback runs after the effect in the same
  // block.
  ASSERT_NE(AddSampleCallback(h, RemoveFromInside, &s, -100), 0u);
  std::vector<float> block(2 * 64);
  ASSERT_EQ(GetData(h, block.data(), 512), 512);
  EXPECT_TRUE(s.retuned);
  EXPECT_TRUE(s.removed);
  // Retuning to 0.25 after the effect has run leaves this block at 0.5.
  EXPECT_FLOAT_EQ(block[2], 0.5f * test::SineSource::Value(kRate, 440, 1, 0));
  ASSERT_EQ(GetData(h, block.data(), 512), 512);
  // The next block, starting at frame 64, is dry because the effect is gone.
  EXPECT_FLOAT_EQ(block[0], test::SineSource::Value(kRate, 440, 64, 0));
  VolumeParams read;
  EXPECT_FALSE(GetEffectParameters(s.fx, &read, sizeof read));
  EXPECT_EQ(LastError(), Error::Handle);
}

TEST_F(EngineEffects, FreeingTheChannelTakesItsEffectsWithIt) {
  const Handle h = Stream(kRate);
  const Handle a = AddEffect(h, EffectType::Echo, EchoParams{});
  const Handle b = AddEffect(h, EffectType::Volume, Gain(0.5f));
  ASSERT_TRUE(Play(h, false));
  // The stream plays and its effects run before the free.
  RenderFrom(h, 4096);
  ASSERT_TRUE(FreeStream(h));
  for (const Handle fx : {a, b}) {
    VolumeParams v;
    // A Volume record sent to the Echo effect `a` still gets the handle error, not a parameter
    // error.
    EXPECT_FALSE(SetEffectParameters(fx, &v, sizeof v));
    EXPECT_EQ(LastError(), Error::Handle);
    EXPECT_FALSE(RemoveEffect(h, fx));
    EXPECT_EQ(LastError(), Error::Handle);
  }
  // A freed channel takes no new effects.
  EXPECT_EQ(SetEffect(h, EffectType::Volume, 0), 0u);
  EXPECT_EQ(LastError(), Error::Handle);
}

TEST_F(EngineEffects, WrongRecordsTypesAndHandlesAreRefused) {
  const Handle h = Stream(kRate, kStreamDecode);
  const Handle other = Stream(kRate, kStreamDecode);
  const Handle echo = AddEffect(h, EffectType::Echo, EchoParams{});
  EchoParams before;
  ASSERT_TRUE(GetEffectParameters(echo, &before, sizeof before));

  // Each refused record differs from a valid Echo record in one way: feedback out of range, a
  // single channel, another type's record, 4 bytes short, or null.
  EchoParams outOfRange = before;
  outOfRange.feedback = 1.5f;
  EchoParams oneChannel = before;
  oneChannel.channel = 0;
  const VolumeParams otherType;
  struct Refusal {
    const char* what;
    const void* record;
    size_t size;
  };
  for (const Refusal& r : {Refusal{"out of range", &outOfRange, sizeof outOfRange},
                           Refusal{"one channel", &oneChannel, sizeof oneChannel},
                           Refusal{"another type's record", &otherType, sizeof otherType},
                           Refusal{"short", &before, sizeof before - 4},
                           Refusal{"null", nullptr, sizeof before}}) {
    EXPECT_FALSE(SetEffectParameters(echo, r.record, r.size)) << r.what;
    EXPECT_EQ(LastError(), Error::IllegalParam) << r.what;
  }
  // The refused sets leave the stored record as it was.
  EchoParams after;
  ASSERT_TRUE(GetEffectParameters(echo, &after, sizeof after));
  EXPECT_EQ(after.feedback, before.feedback);
  EXPECT_EQ(after.channel, before.channel);
  // A size 4 bytes larger than the record is refused as well, so the size must match exactly.
  EXPECT_FALSE(GetEffectParameters(echo, &after, sizeof after + 4));
  EXPECT_EQ(LastError(), Error::IllegalParam);

  // A type value outside the known effects gets IllegalType rather than a handle error.
  EXPECT_EQ(SetEffect(h, static_cast<EffectType>(0x10099), 0), 0u);
  EXPECT_EQ(LastError(), Error::IllegalType);
  EXPECT_EQ(SetEffect(0, EffectType::Echo, 0), 0u);
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_FALSE(RemoveEffect(other, echo));  // not that channel's effect
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_FALSE(SetEffectParameters(0, &before, sizeof before));
  EXPECT_EQ(LastError(), Error::Handle);
  // The effect stays removable through its own channel after the refused removal.
  EXPECT_TRUE(RemoveEffect(h, echo));

  // A rate the effects cannot run at.
  const Handle slow = CreateSourceStream(std::make_unique<test::SineSource>(500, 2, 500), 0);
  ASSERT_NE(slow, 0u);
  // The effect is refused at SetEffect with a format error, before any record is given.
  EXPECT_EQ(SetEffect(slow, EffectType::Volume, 0), 0u);
  EXPECT_EQ(LastError(), Error::Format);
}

}  // namespace
}  // namespace tb::audio
