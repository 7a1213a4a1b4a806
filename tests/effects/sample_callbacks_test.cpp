// Our own sample callbacks on real signals: the stereo width on stereo, 5.1 and mono blocks, and
// centre cancel, which removes a centred sine, keeps an out-of-phase one at its level, narrows
// towards mono below zero and starts from silence after a reset.
#include "effects/sample_callbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/center_cancel.h"
#include "effects/effect_params.h"
#include "signal_support.h"

namespace {

constexpr int kRate = 44100;

void Width(float percent, std::vector<float>& x, int channels) {
  g_effectParamValues[static_cast<int>(EffectParamId::StereoWidth)] = percent;
  StereoWidthDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * sizeof(float)),
                 ChannelCountUser(channels));
}

TEST(StereoWidth, NarrowsWidensAndLeavesCentreAndMonoAlone) {
  // Left 0.6, right 0.2: mid 0.4, side 0.2.
  const struct {
    float percent, left, right;
  } cases[] = {{100, 0.6f, 0.2f}, {0, 0.4f, 0.4f}, {200, 0.8f, 0.0f}, {50, 0.5f, 0.3f}};
  for (const auto& c : cases) {
    std::vector<float> x = {0.6f, 0.2f, 0.6f, 0.2f};
    Width(c.percent, x, 2);
    EXPECT_NEAR(x[0], c.left, 1e-6) << c.percent;
    EXPECT_NEAR(x[1], c.right, 1e-6) << c.percent;
    EXPECT_NEAR(x[2], c.left, 1e-6) << c.percent;
  }
  // 5.1: front and back pairs narrowed to mono, centre and LFE untouched.
  std::vector<float> six = {0.6f, 0.2f, 0.9f, -0.7f, 0.1f, 0.5f};
  Width(0, six, 6);
  EXPECT_EQ(six, std::vector<float>({0.4f, 0.4f, 0.9f, -0.7f, 0.3f, 0.3f}));
  std::vector<float> mono = {0.6f, 0.2f};
  Width(0, mono, 1);
  EXPECT_EQ(mono, std::vector<float>({0.6f, 0.2f}));
  g_effectParamValues[static_cast<int>(EffectParamId::StereoWidth)] = 100;
}

class CenterCancel : public ::testing::Test {
 protected:
  void SetUp() override { processor.Init(CenterCancelProcessor::kFftSize); }

  // Runs `x` through in blocks of 1000 frames (not a multiple of the hop).
  void Process(std::vector<float>& x, float amount) {
    const int frames = static_cast<int>(x.size() / 2);
    for (int at = 0; at < frames; at += 1000) {
      processor.Process(x.data() + 2 * at, std::min(1000, frames - at), amount);
    }
  }

  CenterCancelProcessor processor;
  static constexpr size_t kFrames = 44100;
  static constexpr size_t kLatency = CenterCancelProcessor::kFftSize - 1;
};

TEST_F(CenterCancel, FullAmountRemovesACentredSineAndKeepsAnOutOfPhaseOneAtItsLevel) {
  std::vector<float> centred = SineFrames(kRate, 1000, kFrames, {0.5f, 0.5f});
  Process(centred, 1.0f);
  std::vector<float> side = SineFrames(kRate, 1000, kFrames, {0.5f, -0.5f});
  Process(side, 1.0f);
  const size_t from = 2 * CenterCancelProcessor::kFftSize;
  const double sineRms = 0.5 / std::sqrt(2.0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(Db(Rms(centred, 2, c, from, kFrames) / sineRms), -60.0) << c;
    EXPECT_NEAR(Db(Rms(side, 2, c, from, kFrames) / sineRms), 0.0, 0.05) << c;
  }
}

TEST_F(CenterCancel, OutputIsTheInputDelayedWhereNothingIsCancelled) {
  // Noise that is opposite in the two channels has no centre: it comes out as it went in, late.
  std::vector<float> input = NoiseFrames(kFrames, 2, 0.5f, false);
  for (size_t f = 0; f < kFrames; ++f) input[2 * f + 1] = -input[2 * f];
  std::vector<float> x = input;
  Process(x, 1.0f);
  for (size_t f = 0; f < kLatency; ++f) ASSERT_EQ(x[2 * f], 0.0f) << f;
  double worst = 0;
  for (size_t f = 2 * CenterCancelProcessor::kFftSize; f < kFrames; ++f) {
    for (int c = 0; c < 2; ++c) {
      worst = std::max(worst, std::fabs(double(x[2 * f + c]) - input[2 * (f - kLatency) + c]));
    }
  }
  EXPECT_LT(worst, 1e-4);
}

TEST_F(CenterCancel, ZeroPassesAndNegativeNarrowsWithoutDelay) {
  std::vector<float> x = {0.6f, 0.2f, -0.4f, 0.8f};
  processor.Process(x.data(), 2, 0.0f);
  EXPECT_EQ(x, std::vector<float>({0.6f, 0.2f, -0.4f, 0.8f}));
  processor.Process(x.data(), 2, -1.0f);
  EXPECT_EQ(x, std::vector<float>({0.4f, 0.4f, 0.2f, 0.2f}));
  x = {0.6f, 0.2f};
  processor.Process(x.data(), 1, -0.5f);
  EXPECT_FLOAT_EQ(x[0], 0.5f);
  EXPECT_FLOAT_EQ(x[1], 0.3f);
}

TEST_F(CenterCancel, NothingOfAnEarlierSignalComesBackAfterAResetOrAPause) {
  std::vector<float> loud = SineFrames(kRate, 500, kFrames / 4, {0.5f, -0.5f});
  Process(loud, 1.0f);
  // A new stream: cleared. The amount back above zero after a time at zero: cleared as well.
  for (bool reset : {true, false}) {
    std::vector<float> again = SineFrames(kRate, 500, kFrames / 4, {0.5f, -0.5f});
    Process(again, 1.0f);
    if (reset) {
      processor.Reset();
    } else {
      std::vector<float> pause(2000, 0.1f);
      Process(pause, 0.0f);
    }
    std::vector<float> silence(2 * kLatency, 0.0f);
    Process(silence, 1.0f);
    EXPECT_EQ(Peak(silence, 2, 0, 0, kLatency), 0.0) << reset;
  }
}

TEST(CenterCancelDsp, LeavesAnythingButStereoAlone) {
  CreateCenterCancelProcessor()->Reset();
  g_effectParamValues[static_cast<int>(EffectParamId::CenterCancel)] = 100;
  std::vector<float> x = {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f};
  CenterCancelDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * sizeof(float)), ChannelCountUser(1));
  CenterCancelDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * sizeof(float)), ChannelCountUser(6));
  EXPECT_EQ(x, std::vector<float>({0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}));
  CenterCancelDsp(0, 0, x.data(), static_cast<uint32_t>(x.size() * sizeof(float)), ChannelCountUser(2));
  EXPECT_EQ(x, std::vector<float>(6, 0.0f));  // the start of its latency
  g_effectParamValues[static_cast<int>(EffectParamId::CenterCancel)] = 0;
}

}  // namespace
