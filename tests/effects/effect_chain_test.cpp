// The effect chain on the capturing output, with what the listener would hear measured: each
// piece acts as it should (equaliser band, compressor, echo delay, treble on a 22.05 kHz
// stream), the pieces run in their fixed order whatever order they were switched on in, the
// volume at 400 % saturates, the toggles keep one piece per group and say what they did, and 3D
// audio renders the stream or, without its HRTF set, says why and leaves the rest playing; the set
// is read on the effect worker while the stream plays dry, for the newest stream only.
#include "effects/effect_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/settings.h"
#include "build_gate_support.h"
#include "app/text_utils.h"
#include "effects/center_cancel.h"
#include "effects/convolution.h"
#include "effects/effect_builds.h"
#include "effects/effect_params.h"
#include "effects/played_stream.h"
#include "effects/sample_callbacks.h"
#include "effects/spatial_audio.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "played_stream_support.h"
#include "signal_support.h"
#include "spoken_support.h"
#include "test_support.h"

namespace {

using namespace tb::audio;
using Clock = std::chrono::steady_clock;

constexpr int kOutputRate = 44100;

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

class EffectChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCaptureEngine(kOutputRate));
    AllowAmplify = false;
    LegacyVolume = false;
    ReverbAlgorithm = 0;
    EQBassFreq = 50;
    EQMidFreq = 1000;
    EQTrebleFreq = 12000;
    StreamParamInCycle = {true, false, false, false};
    PlaybackVolume = 1.0f;
    g_muted = false;
    ResetEffectParams();
    g_dspGroupEnabled.fill(false);
    g_effectChain = {};
    spoken.Take();
  }
  void TearDown() override {
    RemoveEffectChain();
    if (g_testStream != 0) FreeStream(g_testStream);
    g_testStream = 0;
    FreeEngine();
  }

  // Makes g_testStream play `samples` at `rate` with `channels` channels, paused until Render;
  // a second of silence after them keeps the stream going past what is rendered.
  void Open(std::vector<float> samples, int rate = kOutputRate, int channels = 2) {
    samples.resize(samples.size() + static_cast<size_t>(rate * channels), 0.0f);
    feed.samples = std::move(samples);
    feed.at = 0;
    rate_ = rate;
    g_testStream = CreateProcStream(rate, channels, 0, FeedProc, &feed);
    ASSERT_NE(g_testStream, 0u);
  }

  // Starts the stream and renders `frames` output frames of what is heard.
  std::vector<float> Render(int frames) {
    EXPECT_TRUE(Play(g_testStream, false));
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int done = 0; done < frames;) {
      const int n = std::min(2048, frames - done);
      const int64_t needed = int64_t{n} * rate_ / kOutputRate + 4;  // the stream's own frames
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (BufferedFrames(g_testStream) < needed && GetActiveState(g_testStream) == ActiveState::Playing) {
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(CaptureRender(out.data() + 2 * done, n), n);
      done += n;
    }
    return out;
  }

  Feed feed;
  int rate_ = kOutputRate;
  SpokenTexts spoken;
};

TEST_F(EffectChain, TheEqualiserBoostsItsBandOnly) {
  g_dspGroupEnabled[2] = true;
  SetEffectParam(static_cast<int>(EffectParamId::EQMid), 12);
  std::vector<float> tones = SineFrames(kOutputRate, 1000, 22050, {0.05f, 0.05f});
  const std::vector<float> low = SineFrames(kOutputRate, 60, 22050, {0.05f, 0.05f});
  for (size_t i = 0; i < tones.size(); ++i) tones[i] += low[i];
  Open(tones);
  ApplyEffectChain();
  const std::vector<float> out = Render(22050);
  EXPECT_NEAR(Db(ToneAmplitude(out, 2, 0, 4410, 22050, kOutputRate, 1000) / 0.05), 12.0, 0.5);
  EXPECT_NEAR(Db(ToneAmplitude(out, 2, 1, 4410, 22050, kOutputRate, 60) / 0.05), 0.0, 1.0);
}

TEST_F(EffectChain, TheTrebleBandActsOnA22kHzStream) {
  // 22.05 kHz: the 12 kHz treble band lies above the stream's Nyquist frequency.
  constexpr int kRate = 22050;
  double level[2];
  for (float gain : {0.0f, 15.0f}) {
    TearDown();
    SetUp();
    g_dspGroupEnabled[2] = true;
    SetEffectParam(static_cast<int>(EffectParamId::EQTreble), gain);
    Open(SineFrames(kRate, 9000, 2 * kRate, {0.05f, 0.05f}), kRate);
    ApplyEffectChain();
    const std::vector<float> out = Render(kOutputRate);
    level[gain > 0] = ToneAmplitude(out, 2, 0, 8820, kOutputRate, kOutputRate, 9000);
  }
  EXPECT_GT(Db(level[1] / level[0]), 8.0);
}

TEST_F(EffectChain, TheCompressorLowersALoudSineAndLeavesAQuietOne) {
  // Threshold -20 dB, ratio 4, gain 0.
  for (float amplitude : {0.9f, 0.01f}) {
    TearDown();
    SetUp();
    g_dspGroupEnabled[3] = true;
    Open(SineFrames(kOutputRate, 440, 44100, {amplitude, amplitude}));
    ApplyEffectChain();
    const std::vector<float> out = Render(44100);
    const double change = Db(ToneAmplitude(out, 2, 0, 22050, 44100, kOutputRate, 440) / amplitude);
    if (amplitude > 0.5f) {
      EXPECT_LT(change, -10.0);
    } else {
      EXPECT_NEAR(change, 0.0, 0.5);
    }
  }
}

TEST_F(EffectChain, TheEchoComesAtItsDelay) {
  g_dspGroupEnabled[1] = true;
  SetEffectParam(static_cast<int>(EffectParamId::EchoDelay), 50);  // 2205 frames
  SetEffectParam(static_cast<int>(EffectParamId::EchoFeedback), 0);
  std::vector<float> impulse(2 * 8820, 0.0f);
  impulse[2 * 100] = impulse[2 * 100 + 1] = 0.5f;
  Open(impulse);
  ApplyEffectChain();
  const std::vector<float> out = Render(8820);
  EXPECT_NEAR(out[2 * 100], 0.5f * 0.7f, 1e-6);          // dry, echo mix 30 %
  EXPECT_NEAR(out[2 * (100 + 2205)], 0.5f * 0.3f, 1e-6);  // the echo
  EXPECT_EQ(Peak(out, 2, 0, 101, 2305), 0.0);
  EXPECT_EQ(Peak(out, 2, 0, 2306, 8820), 0.0);
}

TEST_F(EffectChain, VolumeAt400PercentSaturatesAFullScaleSine) {
  AllowAmplify = true;
  SetEffectParam(0, 4.0f);
  const std::vector<float> sine = SineFrames(kOutputRate, 440, 8820, {1.0f, 1.0f});
  Open(sine);
  ApplyEffectChain();
  const std::vector<float> out = Render(8820);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_LE(std::fabs(out[i]), 1.0f) << i;
    // 16 times louder: wherever the input is above 1/16 the output sits at full scale, on the
    // input's side of zero (a wrap would flip it).
    if (std::fabs(sine[i]) > 0.07f) {
      ASSERT_EQ(out[i], std::copysign(1.0f, sine[i])) << i;
    }
    if (std::fabs(sine[i]) < 0.05f) {
      ASSERT_NEAR(out[i], 16 * sine[i], 1e-5) << i;
    }
  }
}

// The chain's pieces with their records written out from the parameter values, run offline in
// the given order over `x`.
enum Stage { kReverbStage, kEchoStage, kEqStage, kCompressorStage, kWidthStage, kCentreStage, kVolumeStage };

void RunStages(std::vector<float>& x, const std::vector<Stage>& order) {
  std::vector<std::unique_ptr<Effect>> chain;
  CenterCancelProcessor centre;
  centre.Init(CenterCancelProcessor::kFftSize);
  const auto p = [](int id) { return GetEffectParamValue(id); };
  const int frames = static_cast<int>(x.size() / 2);
  const auto effect = [&](EffectType type, const auto& record) {
    auto fx = CreateEffect(type, kOutputRate, 2);
    EXPECT_TRUE(fx->Set(record));
    fx->Process(x.data(), frames);
  };
  for (Stage stage : order) {
    switch (stage) {
      case kReverbStage:
        effect(EffectType::Freeverb,
               FreeverbParams{1 - p(4) / 100, p(4) / 100 * 3, p(5) / 100, p(6) / 100, 1.0f, 0, -1});
        break;
      case kEchoStage:
        effect(EffectType::Echo, EchoParams{1 - p(16) / 100, p(16) / 100, p(15) / 100, p(14) / 1000, 1, -1});
        break;
      case kEqStage:
        effect(EffectType::Volume, VolumeParams{-1, std::pow(10.0f, p(17) / 20)});
        effect(EffectType::PeakEq, PeakEqParams{0, 2.5f, 0, 50, p(18), -1});
        effect(EffectType::PeakEq, PeakEqParams{0, 2.5f, 0, 1000, p(19), -1});
        effect(EffectType::PeakEq, PeakEqParams{0, 2.5f, 0, 12000, p(20), -1});
        break;
      case kCompressorStage:
        effect(EffectType::Compressor, CompressorParams{p(25), p(21), p(22), p(23), p(24), -1});
        break;
      case kWidthStage:
        StereoWidthDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * 4), ChannelCountUser(2));
        break;
      case kCentreStage:
        centre.Process(x.data(), frames, p(27) / 100);
        break;
      case kVolumeStage:
        SoftwareVolumeDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * 4), nullptr);
        break;
    }
  }
}

TEST_F(EffectChain, PiecesRunInTheirOrderWhateverOrderTheyWereSwitchedOnIn) {
  SetEffectParam(static_cast<int>(EffectParamId::EQPreamp), -6);
  SetEffectParam(static_cast<int>(EffectParamId::EQBass), 6);
  SetEffectParam(static_cast<int>(EffectParamId::CompThreshold), -30);
  SetEffectParam(static_cast<int>(EffectParamId::StereoWidth), 160);
  SetEffectParam(static_cast<int>(EffectParamId::CenterCancel), -40);
  SetEffectParam(static_cast<int>(EffectParamId::EchoDelay), 10);
  SetEffectParam(0, 0.7f);
  const std::vector<float> input = NoiseFrames(22050, 2, 0.4f, false);
  std::vector<float> expected = input;
  RunStages(expected, {kReverbStage, kEchoStage, kEqStage, kCompressorStage, kWidthStage,
                       kCentreStage, kVolumeStage});
  std::vector<float> otherOrder = input;
  RunStages(otherOrder, {kVolumeStage, kCentreStage, kWidthStage, kCompressorStage, kEqStage,
                         kEchoStage, kReverbStage});

  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "switched on last to first" : "switched on first to last");
    RemoveEffectChain();
    if (g_testStream != 0) FreeStream(g_testStream);
    g_dspGroupEnabled.fill(false);
    ReverbAlgorithm = 0;
    Open(input);
    ApplyEffectChain();  // the volume alone, as a new stream starts
    std::vector<int> groups = {0, 1, 2, 3, 4, 5};
    if (reversed) std::reverse(groups.begin(), groups.end());
    for (int group : groups) {
      if (group == 0) {
        SetReverbAlgorithm(1);
      } else {
        SetDspEffectEnabled(group, true);
      }
    }
    const std::vector<float> out = Render(22050);
    double worst = 0, apart = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      worst = std::max(worst, std::fabs(double(out[i]) - expected[i]));
      apart = std::max(apart, std::fabs(double(otherOrder[i]) - expected[i]));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(apart, 1e-3);  // the order is heard, a hundred times above the tolerance
  }
}

TEST_F(EffectChain, TogglesKeepOnePiecePerGroupAndSayWhatTheyDid) {
  Open(std::vector<float>(2 * 4410, 0.0f));
  ApplyEffectChain();
  EXPECT_NE(g_effectChain.volumeDsp, 0u);
  ToggleDspEffect(1);
  const Handle echo = g_effectChain.echoFx;
  EXPECT_NE(echo, 0u);
  SetDspEffectEnabled(1, true);
  ApplyEffectChain();
  EXPECT_EQ(g_effectChain.echoFx, echo);
  ToggleDspEffect(1);
  EXPECT_EQ(g_effectChain.echoFx, 0u);
  EchoParams record;
  EXPECT_FALSE(GetEffectParameters(echo, &record, sizeof record));  // gone from the stream

  ToggleDspEffect(2);
  EXPECT_NE(g_effectChain.eqTrebleFx, 0u);
  ToggleDspEffect(5);
  EXPECT_NE(g_effectChain.centerCancelDsp, 0u);
  for (int i = 0; i < 4; ++i) ToggleDspEffect(0);
  EXPECT_EQ(g_effectChain.reverbFx, 0u);
  ToggleStreamEffect(2);
  ToggleStreamEffect(0);
  ToggleDspEffect(8);
  ToggleStreamEffect(4);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({
                               "! Echo enabled", "! Echo disabled", "! EQ enabled",
                               "! Center Cancel enabled", "! Reverb: Freeverb",
                               "! Reverb: Decay-time Reverb", "! Reverb: I3DL2 Reverb",
                               "! Reverb: Off",
                               "! Tempo enabled", "! Volume disabled"}));
  EXPECT_EQ(StreamParamInCycle, (std::array<bool, 4>{false, false, true, false}));

  RemoveEffectChain();
  EXPECT_EQ(g_effectChain.eqTrebleFx, 0u);
  EXPECT_EQ(g_effectChain.centerCancelDsp, 0u);
  EXPECT_EQ(g_effectChain.volumeDsp, 0u);
}

TEST_F(EffectChain, LiveUpdatesReachTheRunningEffects) {
  g_dspGroupEnabled[1] = true;
  g_dspGroupEnabled[2] = true;
  ReverbAlgorithm = 3;
  Open(std::vector<float>(2 * 4410, 0.0f));
  ApplyEffectChain();
  SetEffectParam(static_cast<int>(EffectParamId::EchoMix), 80);
  SetEffectParam(static_cast<int>(EffectParamId::EQTreble), -7);
  SetEffectParam(static_cast<int>(EffectParamId::I3DL2Room), -2500);
  EchoParams echo;
  ASSERT_TRUE(GetEffectParameters(g_effectChain.echoFx, &echo, sizeof echo));
  EXPECT_FLOAT_EQ(echo.wetMix, 0.8f);
  EXPECT_FLOAT_EQ(echo.dryMix, 0.2f);
  PeakEqParams band;
  ASSERT_TRUE(GetEffectParameters(g_effectChain.eqTrebleFx, &band, sizeof band));
  EXPECT_FLOAT_EQ(band.gain, -7);
  EXPECT_FLOAT_EQ(band.center, 12000);
  I3dl2ReverbParams room;
  ASSERT_TRUE(GetEffectParameters(g_effectChain.reverbFx, &room, sizeof room));
  EXPECT_EQ(room.room, -2500);
}

TEST_F(EffectChain, LegacyVolumeUsesTheStreamAttribute) {
  LegacyVolume = true;
  PlaybackVolume = 0.5f;
  g_muted = true;
  Open(std::vector<float>(2 * 4410, 0.0f));
  ApplyEffectChain();
  EXPECT_EQ(g_effectChain.volumeDsp, 0u);
  float volume = -1;
  ASSERT_TRUE(GetAttribute(g_testStream, Attribute::Volume, &volume));
  EXPECT_EQ(volume, 0.0f);
  g_muted = false;
}

TEST_F(EffectChain, ThreeDAudioRendersTheStreamBinaurally) {
  SetEffectParam(static_cast<int>(EffectParamId::SpatialWidth), 90);
  std::vector<float> impulse(2 * 4410, 0.0f);
  impulse[2 * 1000 + 1] = 0.5f;  // the right channel: the source at +90 degrees
  Open(impulse);
  ApplyEffectChain();
  ToggleDspEffect(7);
  FinishEffectBuilds();  // the HRTF set is read on the effect worker
  EXPECT_NE(g_effectChain.spatialDsp, 0u);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! 3D Audio enabled"}));
  const std::vector<float> out = Render(4410);
  EXPECT_LT(Peak(out, 2, 1, 0, 1000 + 128), 1e-6);  // one block late
  EXPECT_GT(Db(Rms(out, 2, 1, 0, 4410) / Rms(out, 2, 0, 0, 4410)), 6.0);
}

TEST_F(EffectChain, WithoutItsHrtfSet3DAudioSaysWhyAndTheRestOfTheChainPlays) {
  const std::string missing = tb::test::MakeTempDir("hrtf") + "/missing.sofa";
  setenv("TALLOWBROOK_HRTF", missing.c_str(), 1);
  g_dspGroupEnabled[1] = true;
  g_dspGroupEnabled[7] = true;
  SetEffectParam(static_cast<int>(EffectParamId::EchoDelay), 50);  // 2205 frames
  SetEffectParam(static_cast<int>(EffectParamId::EchoFeedback), 0);
  std::vector<float> impulse(2 * 8820, 0.0f);
  impulse[2 * 100] = impulse[2 * 100 + 1] = 0.5f;
  Open(impulse);
  ApplyEffectChain();
  EXPECT_TRUE(spoken.Take().empty());  // the set is tried on the effect worker
  FinishEffectBuilds();
  const std::string reason = "Failed to load the HRTF set " + missing +
                             ". Make sure the file exists and can be read; Debian installs it "
                             "with libmysofa.";
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! " + reason, "+ 3D Audio disabled"}));
  EXPECT_FALSE(g_dspGroupEnabled[7]);
  EXPECT_EQ(g_effectChain.spatialDsp, 0u);
  const std::vector<float> out = Render(8820);
  EXPECT_NEAR(out[2 * 100], 0.5f * 0.7f, 1e-6);  // dry and on time
  EXPECT_NEAR(out[2 * (100 + 2205)], 0.5f * 0.3f, 1e-6);  // the echo

  // Switched on again: nothing is said until the worker has tried the set, then only its failure
  // and the state it leaves (never "enabled" first).
  ToggleDspEffect(7);
  EXPECT_TRUE(spoken.Take().empty());
  FinishEffectBuilds();
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! " + reason, "+ 3D Audio disabled"}));
  EXPECT_FALSE(g_dspGroupEnabled[7]);
  EXPECT_EQ(g_effectChain.spatialDsp, 0u);
  unsetenv("TALLOWBROOK_HRTF");
}

// 3D audio on streams whose HRTF set is read on the effect worker: Debian's set under a new name
// for each test, so no set an earlier test read is kept for it.
class ThreeDAudioReadingItsSet : public EffectChain {
 protected:
  void SetUp() override {
    EffectChain::SetUp();
    hrtf_ = tb::test::MakeTempDir("hrtf-worker") + "/set.sofa";
    ASSERT_EQ(symlink("/usr/share/libmysofa/default.sofa", hrtf_.c_str()), 0);
    setenv("TALLOWBROOK_HRTF", hrtf_.c_str(), 1);
    SetEffectParam(static_cast<int>(EffectParamId::SpatialWidth), 90);
    g_dspGroupEnabled[7] = true;
  }
  void TearDown() override {
    unsetenv("TALLOWBROOK_HRTF");
    EffectChain::TearDown();
  }
  // Ends the stream playing (as the next item does) and starts one at `rate` with the chain.
  void Replace(int rate, std::vector<float> samples = std::vector<float>(2 * 4410, 0.0f)) {
    RemoveEffectChain();
    if (g_testStream != 0) FreeStream(g_testStream);
    g_testStream = 0;
    Open(std::move(samples), rate);
    ApplyEffectChain();
  }
  std::string hrtf_;
};

TEST_F(ThreeDAudioReadingItsSet, TheStreamStartsDryAndIsRenderedOnceTheSetIsRead) {
  std::vector<float> impulses(2 * 100000, 0.0f);
  impulses[2 * 1000 + 1] = 0.5f;  // the right channel: the source at +90 degrees
  impulses[2 * 88200 + 1] = 0.5f;  // well past what the engine processes ahead
  HeldEffectBuilds held;
  Replace(kOutputRate, impulses);
  // Back from opening with the set not read: the build is held at the worker's gate.
  held.WaitForArrivals(1);
  EXPECT_NE(g_effectChain.spatialDsp, 0u);
  EXPECT_FALSE(GetSpatialAudioProcessor()->Ready());
  std::vector<float> out = Render(10000);
  EXPECT_EQ(out[2 * (1000 + 128) + 1], 0.5f);  // dry, one block late like the rendered sound
  EXPECT_EQ(Peak(out, 2, 0, 0, 10000), 0.0);

  held.Release();
  FinishEffectBuilds();
  ASSERT_TRUE(GetSpatialAudioProcessor()->Ready());
  EXPECT_EQ(GetSpatialAudioProcessor()->Set()->rate, kOutputRate);
  EXPECT_TRUE(spoken.Take().empty());
  out = Render(90000);
  const size_t from = 88200 - 10000;
  EXPECT_LT(Peak(out, 2, 1, from - 1000, from + 128), 1e-6);
  EXPECT_GT(Peak(out, 2, 0, from, from + 2000), 1e-3);  // the far ear hears it too
  EXPECT_GT(Db(Rms(out, 2, 1, from, from + 2000) / Rms(out, 2, 0, from, from + 2000)), 6.0);
}

TEST_F(ThreeDAudioReadingItsSet, ASetReadForAStreamThatEndedIsNotGivenToTheNext) {
  ASSERT_TRUE(tb::spatial::BuildSpatialFilter(kOutputRate, hrtf_).filter);  // kept from now on
  HeldEffectBuilds held;
  Replace(22050);
  held.WaitForArrivals(1);
  Replace(kOutputRate);  // its set is kept: rendered at once
  ASSERT_TRUE(GetSpatialAudioProcessor()->Ready());
  const tb::spatial::HrtfSet* set = GetSpatialAudioProcessor()->Set();
  held.Release();
  FinishEffectBuilds();
  EXPECT_EQ(GetSpatialAudioProcessor()->Set(), set);
  EXPECT_EQ(set->rate, kOutputRate);
  EXPECT_TRUE(tb::spatial::HrtfSetKept(22050, hrtf_));  // read all the same, for the next time
}

TEST_F(ThreeDAudioReadingItsSet, QuickRateChangesReadOnlyTheNewestRate) {
  HeldEffectBuilds held;
  Replace(22050);
  held.WaitForArrivals(1);
  Replace(48000);  // waits behind the running read
  Replace(32000);  // and is replaced
  held.Release();
  FinishEffectBuilds();
  EXPECT_EQ(held.Arrivals(), 2);
  EXPECT_FALSE(tb::spatial::HrtfSetKept(48000, hrtf_));
  ASSERT_TRUE(GetSpatialAudioProcessor()->Ready());
  EXPECT_EQ(GetSpatialAudioProcessor()->Set()->rate, 32000);
}

TEST_F(ThreeDAudioReadingItsSet, ShutDownWhileASetIsReadWaitsForItAndDropsIt) {
  {
    HeldEffectBuilds held;
    Replace(22050);
    held.WaitForArrivals(1);
    std::thread shutDown([] { StopEffectBuilds(); });
    held.Release();
    shutDown.join();
  }
  FinishEffectBuilds();
  EXPECT_FALSE(GetSpatialAudioProcessor()->Ready());
  EXPECT_TRUE(spoken.Take().empty());
  // A later start finds the worker again.
  Replace(32000);
  FinishEffectBuilds();
  ASSERT_TRUE(GetSpatialAudioProcessor()->Ready());
  EXPECT_EQ(GetSpatialAudioProcessor()->Set()->rate, 32000);
}

TEST(EqualiserCentre, StaysBelowTheStreamsNyquistFrequency) {
  EXPECT_FLOAT_EQ(EqualiserCentre(12000, 44100), 12000);
  EXPECT_FLOAT_EQ(EqualiserCentre(12000, 22050), 0.45f * 22050);
  EXPECT_FLOAT_EQ(EqualiserCentre(12000, 8000), 3600);
  EXPECT_FLOAT_EQ(EqualiserCentre(50, 8000), 50);
}

}  // namespace

// At start-up the effects switched on are made ready on the worker for the rate of the item the
// session plays first, and that item waits for them: its very first block is rendered with the
// convolution and 3D audio. A later item at that rate starts at once, rendered.
class FirstItemPreparedAtStart : public ThreeDAudioReadingItsSet {
 protected:
  void SetUp() override {
    ThreeDAudioReadingItsSet::SetUp();
    folder_ = tb::test::MakeTempDir("first-item");
    ResetConvolution();
    SetEffectParam(static_cast<int>(EffectParamId::ConvolutionMix), 100);
    g_dspGroupEnabled[6] = true;
  }
  void TearDown() override {
    ResetConvolution();
    ThreeDAudioReadingItsSet::TearDown();
  }
  std::string folder_;
};

TEST_F(FirstItemPreparedAtStart, TheFirstItemIsRenderedFromItsFirstBlock) {
  constexpr int kRate = 48000;
  const std::string item = folder_ + "/first item.wav", room = folder_ + "/room.wav";
  WriteFloatWav(item, kRate, std::vector<float>(2 * kRate, 0.0f), 2);
  WriteFloatWav(room, kRate, {0.0f, 0.5f});  // one echo, one frame late
  std::vector<float> impulse(2 * 4800, 0.0f);
  impulse[2 * 1000 + 1] = 0.5f;  // the right channel only
  {
    HeldEffectBuilds held;
    ASSERT_EQ(LoadImpulseResponse(PathToWide(room), true), ImpulseLoad::Reading);
    PrepareEffectsForFirstItem(PathToWide(item));
    held.WaitForArrivals(1);
    Open(impulse, kRate);  // the first item opens while the worker still reads
    ApplyEffectChain();
    PlayWithEffectsReady();
    EXPECT_NE(GetActiveState(g_testStream), ActiveState::Playing);
  }  // the worker goes on and is done
  FinishEffectBuilds();
  EXPECT_EQ(GetActiveState(g_testStream), ActiveState::Playing);
  EXPECT_TRUE(ConvolutionReadyFor(kRate));
  EXPECT_TRUE(tb::spatial::HrtfSetKept(kRate, hrtf_));
  EXPECT_TRUE(spoken.Take().empty());
  // Nothing dry is heard: the reverb's echo comes a block and a frame late, and 3D audio, a block
  // later still, gives the left ear its share of it from the first block on.
  const std::vector<float> out = Render(4410);
  const size_t echo = (1000 + ConvolutionKernel::kBlock + 1) * kOutputRate / kRate;
  EXPECT_LT(Peak(out, 2, 0, 0, echo), 1e-6);
  EXPECT_LT(Peak(out, 2, 1, 0, echo), 1e-6);
  EXPECT_GT(Peak(out, 2, 0, echo, 4410), 1e-3);
  EXPECT_GT(Peak(out, 2, 1, echo, 4410), 1e-3);

  // The next item at that rate needs nothing from the worker.
  Replace(kRate, impulse);
  EXPECT_FALSE(EffectBuildsPending());
  PlayWithEffectsReady();
  EXPECT_EQ(GetActiveState(g_testStream), ActiveState::Playing);
  EXPECT_TRUE(GetSpatialAudioProcessor()->Ready());
}
