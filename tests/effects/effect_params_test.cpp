// The effect parameter table, the clamping store and the group switches.
#include "effects/effect_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/settings.h"
#include "effects/effect_chain.h"

namespace {

class EffectParams : public ::testing::Test {
 protected:
  // Every test reads and writes process-wide globals, so each one starts from the same state:
  // amplification off, reverb algorithm 0, volume and rate 1, pitch and tempo 0, every parameter
  // at its table default and every group switch off.
  void SetUp() override {
    AllowAmplify = false;
    ReverbAlgorithm = 0;
    PlaybackVolume = 1.0f;
    PlaybackPitch = PlaybackTempo = 0.0f;
    PlaybackRate = 1.0f;
    ResetEffectParams();
    g_dspGroupEnabled.fill(false);
  }
};

// The parameter table as users know it: key, spoken name and unit, range, step, default, group.
struct ExpectedParam {
  int id;
  const char* key;
  const char* name;
  const char* unit;
  float minValue;
  float maxValue;
  float step;
  float defaultValue;
  // -1 marks Volume, Pitch, Tempo and Rate, which belong to no group; the other rows fall in
  // groups 0 to 7, the range the switch test uses.
  int group;
};
// Rows run in id order, 0 to 37, so each row's index equals its id.
constexpr ExpectedParam kExpectedParams[] = {
    {0, "Volume", "Volume", "%", 0, 4, 0.02f, 1, -1},
    {1, "Pitch", "Pitch", " semitones", -12, 12, 1, 0, -1},
    {2, "Tempo", "Tempo", "%", -75, 200, 5, 0, -1},
    {3, "Rate", "Rate", "x", 0.25f, 4, 0.01f, 1, -1},
    {4, "ReverbMix", "Reverb Mix", "%", 0, 100, 5, 30, 0},
    {5, "ReverbRoom", "Reverb Room", "%", 0, 100, 5, 50, 0},
    {6, "ReverbDamp", "Reverb Damp", "%", 0, 100, 5, 50, 0},
    {7, "DX8ReverbTime", "Decay Reverb Time", "ms", 1, 3000, 100, 1000, 0},
    {8, "DX8ReverbHFRatio", "Decay HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, 0},
    {9, "DX8ReverbMix", "Decay Reverb Mix", "dB", -96, 0, 3, -10, 0},
    {10, "I3DL2Room", "I3DL2 Room", "mB", -10000, 0, 500, -1000, 0},
    {11, "I3DL2DecayTime", "I3DL2 Decay", "s", 0.1f, 20, 0.5f, 1.49f, 0},
    {12, "I3DL2Diffusion", "I3DL2 Diffusion", "%", 0, 100, 5, 100, 0},
    {13, "I3DL2Density", "I3DL2 Density", "%", 0, 100, 5, 100, 0},
    {14, "EchoDelay", "Echo Delay", "ms", 10, 2000, 50, 300, 1},
    {15, "EchoFeedback", "Echo Feedback", "%", 0, 90, 5, 40, 1},
    {16, "EchoMix", "Echo Mix", "%", 0, 100, 5, 30, 1},
    {17, "EQPreamp", "EQ Preamp", "dB", -15, 0, 1, 0, 2},
    {18, "EQBass", "EQ Bass", "dB", -15, 15, 1, 0, 2},
    {19, "EQMid", "EQ Mid", "dB", -15, 15, 1, 0, 2},
    {20, "EQTreble", "EQ Treble", "dB", -15, 15, 1, 0, 2},
    {21, "CompThreshold", "Comp Threshold", "dB", -60, 0, 3, -20, 3},
    {22, "CompRatio", "Comp Ratio", ":1", 1, 20, 1, 4, 3},
    {23, "CompAttack", "Comp Attack", "ms", 0.01f, 500, 10, 20, 3},
    {24, "CompRelease", "Comp Release", "ms", 10, 2000, 50, 200, 3},
    {25, "CompGain", "Comp Gain", "dB", -20, 20, 1, 0, 3},
    {26, "StereoWidth", "Stereo Width", "%", 0, 200, 10, 100, 4},
    {27, "CenterCancel", "Center Cancel", "%", -100, 100, 10, 0, 5},
    {28, "ConvolutionMix", "Conv Mix", "%", 0, 100, 5, 50, 6},
    {29, "ConvolutionGain", "Conv Gain", "dB", -20, 20, 1, 0, 6},
    {30, "SpatialBlend", "3D Blend", "%", 0, 100, 5, 100, 7},
    {31, "SpatialWidth", "3D Width", " deg", 15, 90, 5, 45, 7},
    {32, "SpatialRotation", "3D Rotation", " deg", -180, 180, 5, 0, 7},
    {33, "SpatialMode", "3D Mode", "", 0, 1, 1, 0, 7},
    {34, "SpatialRearCenter", "3D Rear Speaker", "", 0, 1, 1, 1, 7},
    {35, "SpatialX", "3D Listener X", "", -50, 50, 1, 0, 7},
    {36, "SpatialY", "3D Listener Y", "", -50, 50, 1, 0, 7},
    {37, "SpatialZ", "3D Listener Z", "", -50, 50, 1, 0, 7},
};

TEST_F(EffectParams, TableRowsKeysAndGroups) {
  // The count is checked first because the loop only looks up the ids this table lists, so an
  // added parameter would otherwise go unnoticed.
  ASSERT_EQ(std::size(kExpectedParams), static_cast<size_t>(kEffectParamCount));
  for (const ExpectedParam& e : kExpectedParams) {
    SCOPED_TRACE(e.key);
    const EffectParam* row = FindEffectParam(e.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, e.id);
    EXPECT_STREQ(EffectParamKey(e.id), e.key);
    EXPECT_STREQ(row->name, e.name);
    EXPECT_STREQ(row->unit, e.unit);
    EXPECT_FLOAT_EQ(row->minValue, e.minValue);
    EXPECT_FLOAT_EQ(row->maxValue, e.maxValue);
    EXPECT_FLOAT_EQ(row->step, e.step);
    EXPECT_FLOAT_EQ(row->defaultValue, e.defaultValue);
    EXPECT_EQ(static_cast<int>(row->group), e.group);
  }
  // The ids just outside 0 to 37, on either side, find no row and no key.
  EXPECT_EQ(FindEffectParam(-1), nullptr);
  EXPECT_EQ(FindEffectParam(38), nullptr);
  EXPECT_EQ(EffectParamKey(38), nullptr);
}

TEST_F(EffectParams, SetClampsAndStores) {
  struct Case {
    int id;
    float value;
    float stored;
  };
  // Each case is the id, the value set and the value expected back. Out-of-range values clamp to
  // the row's bounds: id 14 (10 to 2000 ms) turns 5 into 10, and id 8 turns 0 into 0.001. In-range
  // values are kept as given, not rounded to the step, so 42.5 stays 42.5 although the step is 5.
  const Case cases[] = {
      {4, 150, 100},        {4, -1, 0},           {4, 42.5f, 42.5f},   {8, 0, 0.001f},
      {8, 1, 0.999f},       {10, -20000, -10000}, {14, 5, 10},         {23, 0, 0.01f},
      {27, -100, -100},     {32, 190, 180},       {37, 51, 50},        {37, -51, -50},
      {2, 300, 200},        {1, -13, -12},        {3, 0.1f, 0.25f},    {3, 5, 4},
  };
  for (const Case& c : cases) {
    SetEffectParam(c.id, c.value);
    EXPECT_FLOAT_EQ(GetEffectParamValue(c.id), c.stored) << "id " << c.id << " value " << c.value;
    // The getter and the shared atomic array must agree for every case.
    EXPECT_FLOAT_EQ(g_effectParamValues[c.id].load(), c.stored) << "id " << c.id;
  }
  // The stream parameters are the playback settings.
  SetEffectParam(1, 3);
  SetEffectParam(2, -10);
  SetEffectParam(3, 1.5f);
  EXPECT_FLOAT_EQ(PlaybackPitch, 3);
  EXPECT_FLOAT_EQ(PlaybackTempo, -10);
  EXPECT_FLOAT_EQ(PlaybackRate, 1.5f);
  // Setting the global directly shows that the getter for id 1 reads the playback global rather
  // than a value kept beside it.
  PlaybackPitch = 7;
  EXPECT_FLOAT_EQ(GetEffectParamValue(1), 7);
}

TEST_F(EffectParams, NonFiniteValuesAndUnknownIdsChangeNothing) {
  SetEffectParam(16, 55);
  // NaN and both infinities are refused rather than clamped, so +infinity does not become the
  // maximum of 100, and the stored 55 survives.
  SetEffectParam(16, std::numeric_limits<float>::quiet_NaN());
  SetEffectParam(16, std::numeric_limits<float>::infinity());
  SetEffectParam(16, -std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(GetEffectParamValue(16), 55);
  SetEffectParam(0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f);
  // Ids outside the table are ignored on store, and reading them gives 0.
  SetEffectParam(38, 1);
  SetEffectParam(-1, 1);
  EXPECT_EQ(GetEffectParamValue(38), 0.0f);
  EXPECT_EQ(GetEffectParamValue(-1), 0.0f);
}

TEST_F(EffectParams, VolumeMaximumFollowsAllowAmplify) {
  // With amplification off, the volume's ceiling is 1, below the table maximum of 4, so 2.5 is
  // stored as 1. Once amplification is allowed, 2.5 is kept and 9 clamps to 4.
  SetEffectParam(0, 2.5f);
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f);
  AllowAmplify = true;
  SetEffectParam(0, 2.5f);
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 2.5f);
  SetEffectParam(0, 9);
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 4.0f);
  // Turning amplification off keeps the stored volume until the next store clamps it.
  AllowAmplify = false;
  EXPECT_FLOAT_EQ(GetEffectParamValue(0), 4.0f);
  SetEffectParam(0, GetEffectParamValue(0));
  EXPECT_FLOAT_EQ(GetEffectParamValue(0), 1.0f);
}

TEST_F(EffectParams, ResetRestoresEveryDefault) {
  // Every parameter is pushed to its maximum first, so any default that the reset misses shows up
  // as a differing value.
  for (int id = 0; id < kEffectParamCount; ++id) SetEffectParam(id, FindEffectParam(id)->maxValue);
  ResetEffectParams();
  for (const ExpectedParam& e : kExpectedParams) {
    EXPECT_FLOAT_EQ(g_effectParamValues[e.id].load(), e.defaultValue) << e.key;
  }
}

TEST_F(EffectParams, GroupSwitches) {
  // Group 0 is left out because its answer depends on the reverb algorithm; for the others, a
  // second enable leaves the switch on.
  for (int g = 1; g < kEffectGroupCount; ++g) {
    EXPECT_FALSE(IsDspEffectEnabled(g));
    SetDspEffectEnabled(g, true);
    EXPECT_TRUE(IsDspEffectEnabled(g));
    SetDspEffectEnabled(g, true);
    EXPECT_TRUE(IsDspEffectEnabled(g));
  }
  // Reverb's answer is the reverb algorithm, whatever its stored switch says.
  SetDspEffectEnabled(0, true);
  EXPECT_TRUE(g_dspGroupEnabled[0]);
  // The stored switch is on, yet the answer is off because ReverbAlgorithm is 0.
  EXPECT_FALSE(IsDspEffectEnabled(0));
  ReverbAlgorithm = 3;
  SetDspEffectEnabled(0, false);
  EXPECT_TRUE(IsDspEffectEnabled(0));
  // Groups outside 0-7 are ignored.
  SetDspEffectEnabled(8, true);
  SetDspEffectEnabled(-1, true);
  EXPECT_FALSE(IsDspEffectEnabled(8));
  EXPECT_FALSE(IsDspEffectEnabled(-1));
  // Group 4 was switched on in the loop above; turning it off is reflected at once.
  SetDspEffectEnabled(4, false);
  EXPECT_FALSE(IsDspEffectEnabled(4));
}

}  // namespace
