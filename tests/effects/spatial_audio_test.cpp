// The 3D renderer with Debian's measured HRTF set: what each ear receives from a source (the
// whole measured filter, louder and earlier on the source's side, symmetric in front), at every
// stream rate; moving sources and switching modes without clicks; the dry part of the blend in
// step with the rendered one; a filter that arrives while the sound plays dry fading in; any host
// block size; silence that stays clean; and HRTF files that
// cannot be used.
#include "effects/spatial_audio.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "signal_support.h"
#include "test_support.h"

namespace {

using namespace tb::spatial;

constexpr char kHrtfSet[] = "/usr/share/libmysofa/default.sofa";
constexpr int kLag = kBlockFrames;  // the output is one block late

std::vector<float> Render(SpatialAudioProcessor& p, std::vector<float> x, const SpatialParams& params,
                          int hostBlock = 512) {
  const int frames = static_cast<int>(x.size() / 2);
  for (int at = 0; at < frames; at += hostBlock) {
    p.Process(x.data() + 2 * static_cast<size_t>(at), std::min(hostBlock, frames - at), params);
  }
  return x;
}

std::vector<float> RightImpulse(size_t frames) {
  std::vector<float> x(2 * frames, 0.0f);
  x[1] = 1.0f;
  return x;
}

// The first frame where channel c reaches half its peak.
size_t Onset(const std::vector<float>& x, int c) {
  const double half = Peak(x, 2, c, 0, x.size() / 2) / 2;
  for (size_t f = 0; f < x.size() / 2; ++f) {
    if (std::fabs(x[2 * f + c]) >= half) return f;
  }
  return x.size();
}

SpatialParams Binaural(float width) {
  SpatialParams p;
  p.width = width;
  return p;
}

TEST(SpatialAudio, ASourceGetsTheWholeMeasuredFilterAtEveryRate) {
  for (int rate : {22050, 44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    SpatialAudioProcessor processor;
    ASSERT_TRUE(processor.Init(rate, kHrtfSet));
    // libmysofa's own measurement on the right (SOFA: x front, y left).
    int taps = 0, err = 0;
    MYSOFA_EASY* easy = mysofa_open(kHrtfSet, static_cast<float>(rate), &taps, &err);
    ASSERT_NE(easy, nullptr);
    std::vector<float> left(taps), right(taps);
    float delayLeft = 0, delayRight = 0;
    mysofa_getfilter_float_nointerp(easy, 0, -1, 0, left.data(), right.data(), &delayLeft, &delayRight);
    mysofa_close(easy);
    ASSERT_GT(taps, kBlockFrames);
    EXPECT_EQ(processor.Set()->filterTaps, taps);

    // Width 90: the right channel's source stands at +90 degrees.
    const std::vector<float> out = Render(processor, RightImpulse(kLag + taps + 256), Binaural(90));
    double worst = 0;
    for (int n = 0; n < taps; ++n) {
      worst = std::max(worst, std::fabs(out[2 * (kLag + n)] - 0.707 * left[n]));
      worst = std::max(worst, std::fabs(out[2 * (kLag + n) + 1] - 0.707 * right[n]));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(Peak(out, 2, 0, 0, kLag), 1e-6);
    EXPECT_LT(Peak(out, 2, 1, kLag + taps, kLag + taps + 256), 1e-6);  // and nothing after it
    // The ear on the source's side: louder by more than 6 dB, and earlier.
    EXPECT_GT(Db(Rms(out, 2, 1, 0, out.size() / 2) / Rms(out, 2, 0, 0, out.size() / 2)), 6.0);
    EXPECT_LT(Onset(out, 1), Onset(out, 0));
  }
}

TEST(SpatialAudio, AFrontSceneReachesBothEarsAlike) {
  struct Case {
    const char* name;
    SpatialParams params;
    bool rightOnly;
  };
  SpatialParams behind = Binaural(45);
  behind.z = 50;  // far behind the sources: both lie straight ahead
  SpatialParams surround;
  surround.surround = true;
  SpatialAudioProcessor processor;
  for (const Case& c : {Case{"one source straight ahead", behind, true},
                        Case{"5.1 layout of a centred sound", surround, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(processor.Init(44100, kHrtfSet));
    std::vector<float> noise = NoiseFrames(44100, 2, 0.3f, true);
    if (c.rightOnly) {
      for (size_t f = 0; f < noise.size() / 2; ++f) noise[2 * f] = 0;
    }
    const std::vector<float> out = Render(processor, noise, c.params);
    EXPECT_NEAR(Db(Rms(out, 2, 0, 4410, 44100) / Rms(out, 2, 1, 4410, 44100)), 0.0, 1.0);
  }
}

TEST(SpatialAudio, MovingSourcesAndSwitchingModesNeverClick) {
  // A 1 kHz tone on the right; the scene turns 5 degrees a block and the layout changes on the
  // way. Between two blocks the sound may change only as fast as a fade over one block allows:
  // the steepest step of any of the still scenes plus 2 x peak / 128.
  constexpr int kRate = 44100;
  std::vector<SpatialParams> path;
  for (int i = 0; i < 72; ++i) {
    SpatialParams p = Binaural(30);
    p.rotation = -180.0f + 5.0f * i;
    p.surround = i >= 24;
    p.rearCenter = i < 48;
    path.push_back(p);
  }
  std::vector<float> tone = SineFrames(kRate, 1000, 4096, {0.0f, 0.5f});
  double stillStep = 0, stillPeak = 0;
  SpatialAudioProcessor still;
  for (const SpatialParams& p : path) {
    ASSERT_TRUE(still.Init(kRate, kHrtfSet));  // the set is read once, the rest starts afresh
    const std::vector<float> out = Render(still, tone, p);
    for (int c = 0; c < 2; ++c) {
      stillPeak = std::max(stillPeak, Peak(out, 2, c, 2048, 4096));
      for (size_t f = 2049; f < 4096; ++f) {
        stillStep = std::max(stillStep, double(std::fabs(out[2 * f + c] - out[2 * (f - 1) + c])));
      }
    }
  }
  std::vector<float> out = SineFrames(kRate, 1000, 2048 + 72 * kBlockFrames, {0.0f, 0.5f});
  SpatialAudioProcessor sweep;
  ASSERT_TRUE(sweep.Init(kRate, kHrtfSet));
  const int warm = 2048;
  sweep.Process(out.data(), warm, path[0]);
  for (size_t i = 0; i < path.size(); ++i) {
    sweep.Process(out.data() + 2 * (warm + i * kBlockFrames), kBlockFrames, path[i]);
  }
  double worst = 0;
  for (int c = 0; c < 2; ++c) {
    for (size_t f = warm + kLag + 1; f < out.size() / 2; ++f) {
      worst = std::max(worst, double(std::fabs(out[2 * f + c] - out[2 * (f - 1) + c])));
    }
  }
  EXPECT_LE(worst, 1.05 * (stillStep + 2 * stillPeak / kBlockFrames));
}

TEST(SpatialAudio, AFilterArrivingWhileTheSoundPlaysDryFadesInWithoutAClick) {
  constexpr int kRate = 44100;
  constexpr int kDry = 3000;
  const std::vector<float> tone = SineFrames(kRate, 1000, 12000, {0.3f, 0.5f});
  const SpatialParams p = Binaural(60);
  SpatialAudioProcessor still;
  ASSERT_TRUE(still.Init(kRate, kHrtfSet));
  const std::vector<float> rendered = Render(still, tone, p);

  SpatialAudioProcessor processor;
  processor.Reset();
  std::vector<float> out = tone;
  processor.Process(out.data(), kDry, p);
  for (size_t i = 0; i < 2 * (kDry - kLag); ++i) ASSERT_EQ(out[i + 2 * kLag], tone[i]) << i;
  SpatialFilterBuild built = BuildSpatialFilter(kRate, kHrtfSet);
  ASSERT_TRUE(built.filter);
  EXPECT_EQ(processor.Attach(std::move(built.filter), true), nullptr);
  processor.Process(out.data() + 2 * kDry, static_cast<int>(tone.size() / 2) - kDry, p);

  // Each step is at most the steeper of the two sounds' own plus what the fade adds in a frame.
  double ownStep = 0, peaks = 0;
  for (int c = 0; c < 2; ++c) {
    peaks = std::max(peaks, Peak(rendered, 2, c, 0, 12000) + Peak(tone, 2, c, 0, 12000));
    for (size_t f = 1; f < 12000; ++f) {
      for (const std::vector<float>* x : {&rendered, &tone}) {
        ownStep = std::max(ownStep, double(std::fabs((*x)[2 * f + c] - (*x)[2 * (f - 1) + c])));
      }
    }
  }
  double worst = 0;
  for (int c = 0; c < 2; ++c) {
    for (size_t f = 1; f < 12000; ++f) {
      worst = std::max(worst, double(std::fabs(out[2 * f + c] - out[2 * (f - 1) + c])));
    }
  }
  EXPECT_LE(worst, 1.05 * (ownStep + peaks / SpatialAudioProcessor::kFadeInFrames));
  // Faded in whole: the rendered sound alone, as if the filter had been there from the start.
  for (size_t i = 2 * 10000; i < out.size(); ++i) ASSERT_NEAR(out[i], rendered[i], 1e-5) << i;
}

TEST(SpatialAudio, TheDryPartOfTheBlendIsDelayedLikeTheRenderedOne) {
  const std::vector<float> noise = NoiseFrames(8192, 2, 0.5f, false);
  std::vector<std::vector<float>> out;
  SpatialAudioProcessor processor;
  for (float blend : {0.0f, 1.0f, 0.5f}) {
    ASSERT_TRUE(processor.Init(48000, kHrtfSet));
    SpatialParams p = Binaural(60);
    p.blend = blend;
    out.push_back(Render(processor, noise, p));
  }
  // Blend 0 is the dry sound one block late, bit for bit.
  for (size_t i = 0; i < noise.size() - 2 * kLag; ++i) ASSERT_EQ(out[0][i + 2 * kLag], noise[i]) << i;
  // Half and half is the mean of the two: no comb of a dry part out of step.
  for (size_t i = 0; i < noise.size(); ++i) {
    ASSERT_NEAR(out[2][i], 0.5f * (out[0][i] + out[1][i]), 1e-6) << i;
  }
}

TEST(SpatialAudio, AnyHostBlockSizeGivesTheSameSound) {
  const std::vector<float> noise = NoiseFrames(6000, 2, 0.5f, false);
  SpatialParams p;
  p.surround = true;
  p.rotation = 30;
  std::vector<float> reference;
  SpatialAudioProcessor processor;
  for (int hostBlock : {128, 100, 1, 4096, 6000}) {
    SCOPED_TRACE(hostBlock);
    ASSERT_TRUE(processor.Init(44100, kHrtfSet));
    const std::vector<float> out = Render(processor, noise, p, hostBlock);
    if (reference.empty()) {
      reference = out;
    } else {
      EXPECT_EQ(out, reference);
    }
  }
}

TEST(SpatialAudio, TenSecondsOfSilenceAfterSoundStayClean) {
  SpatialAudioProcessor processor;
  ASSERT_TRUE(processor.Init(44100, kHrtfSet));
  SpatialParams p;
  p.surround = true;
  p.blend = 0.7f;
  std::vector<float> x = NoiseFrames(44100, 2, 0.9f, false);
  x.resize(x.size() + 2 * 10 * 44100, 0.0f);
  const std::vector<float> out = Render(processor, x, p);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << i;
  }
  EXPECT_EQ(Peak(out, 2, 0, 2 * 44100, 11 * 44100), 0.0);  // the tails end, exactly
  EXPECT_EQ(Peak(out, 2, 1, 2 * 44100, 11 * 44100), 0.0);
}

TEST(SpatialAudio, AnHrtfFileThatCannotBeUsedLeavesTheSoundAlone) {
  const std::string dir = tb::test::MakeTempDir("hrtf");
  std::ofstream(dir + "/empty.sofa").close();
  std::ofstream(dir + "/text.sofa") << "not a SOFA file\n";
  struct Case {
    std::string path;
    std::string says;
  };
  for (const Case& c : {Case{dir + "/missing.sofa", "Failed to load the HRTF set " + dir + "/missing.sofa."},
                        Case{dir, "HRTF creation failed (error "},
                        Case{dir + "/empty.sofa", "HRTF creation failed (error "},
                        Case{dir + "/text.sofa", "HRTF creation failed (error "}}) {
    SCOPED_TRACE(c.path);
    SpatialAudioProcessor processor;
    EXPECT_FALSE(processor.Init(44100, c.path));
    EXPECT_FALSE(processor.Ready());
    const std::string text(processor.ErrorText().begin(), processor.ErrorText().end());
    EXPECT_EQ(text.substr(0, c.says.size()), c.says) << text;
    const std::vector<float> noise = NoiseFrames(1000, 2, 0.5f, false);
    EXPECT_EQ(Render(processor, noise, SpatialParams{}), noise);
  }
  // A usable set after a failure works again.
  SpatialAudioProcessor processor;
  EXPECT_FALSE(processor.Init(44100, dir + "/missing.sofa"));
  EXPECT_TRUE(processor.Init(44100, kHrtfSet));
  EXPECT_TRUE(processor.ErrorText().empty());
}

TEST(SpatialAudio, TheSetsOfRecentRatesAreKept) {
  SpatialAudioProcessor processor;
  ASSERT_TRUE(processor.Init(44100, kHrtfSet));
  const HrtfSet* first = processor.Set();
  ASSERT_TRUE(processor.Init(48000, kHrtfSet));
  EXPECT_NE(processor.Set(), first);
  EXPECT_EQ(processor.Set()->rate, 48000);
  ASSERT_TRUE(processor.Init(44100, kHrtfSet));
  EXPECT_EQ(processor.Set(), first);  // not read again
}

TEST(SourceDirection, PointsFromTheListenerToTheSource) {
  const auto near = [](const Direction& d, Direction e) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], e[i], 1e-5) << i;
  };
  near(SourceDirection(0, 0, 0, 0), {0, 0, -1});
  near(SourceDirection(90, 0, 0, 0), {1, 0, 0});
  near(SourceDirection(-90, 0, 0, 0), {-1, 0, 0});
  near(SourceDirection(180, 0, 0, 0), {0, 0, 1});
  near(SourceDirection(0, 0, 0, -1), {0, 0, -1});  // standing on the source
  const Direction far = SourceDirection(45, 50, 0, 0);  // far to the right: the source is left
  EXPECT_LT(far[0], -0.99f);
}

}  // namespace
