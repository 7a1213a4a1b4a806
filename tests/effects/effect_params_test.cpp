// The effect parameter table, the clamping store and the group switches.
#include "effects/effect_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/settings.h"
#include "effects/effect_chain.h"

namespace {

class EffectParams : public ::testing::Test {
 protected:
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

TEST_F(EffectParams, TableRowsKeysAndGroups) {
  int perGroup[9] = {};
  for (int id = 0; id < kEffectParamCount; ++id) {
    const EffectParam* row = FindEffectParam(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, id);
    EXPECT_LT(row->minValue, row->maxValue) << row->name;
    EXPECT_GE(row->defaultValue, row->minValue) << row->name;
    EXPECT_LE(row->defaultValue, row->maxValue) << row->name;
    EXPECT_GT(row->step, 0.0f) << row->name;
    ++perGroup[static_cast<int>(row->group) + 1];
  }
  // Stream 4, reverb 10, echo 3, EQ 4, compressor 5, width 1, centre 1, convolution 2, 3D 8.
  const int expected[9] = {4, 10, 3, 4, 5, 1, 1, 2, 8};
  for (int g = 0; g < 9; ++g) EXPECT_EQ(perGroup[g], expected[g]) << "group " << g - 1;

  EXPECT_STREQ(EffectParamKey(4), "ReverbMix");
  EXPECT_STREQ(EffectParamKey(8), "DX8ReverbHFRatio");
  EXPECT_STREQ(EffectParamKey(34), "SpatialRearCenter");
  EXPECT_STREQ(EffectParamKey(37), "SpatialZ");
  EXPECT_STREQ(FindEffectParam(1)->unit, " semitones");
  EXPECT_STREQ(FindEffectParam(31)->unit, " deg");
  EXPECT_STREQ(FindEffectParam(8)->name, "DX8 HF Ratio");
  EXPECT_FLOAT_EQ(FindEffectParam(8)->minValue, 0.001f);
  EXPECT_FLOAT_EQ(FindEffectParam(8)->maxValue, 0.999f);
  EXPECT_FLOAT_EQ(FindEffectParam(11)->defaultValue, 1.49f);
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
  const Case cases[] = {
      {4, 150, 100},        {4, -1, 0},           {4, 42.5f, 42.5f},   {8, 0, 0.001f},
      {8, 1, 0.999f},       {10, -20000, -10000}, {14, 5, 10},         {23, 0, 0.01f},
      {27, -100, -100},     {32, 190, 180},       {37, 51, 50},        {37, -51, -50},
      {2, 300, 200},        {1, -13, -12},        {3, 0.1f, 0.25f},    {3, 5, 4},
  };
  for (const Case& c : cases) {
    SetEffectParam(c.id, c.value);
    EXPECT_FLOAT_EQ(GetEffectParamValue(c.id), c.stored) << "id " << c.id << " value " << c.value;
    EXPECT_FLOAT_EQ(g_effectParamValues[c.id].load(), c.stored) << "id " << c.id;
  }
  // The stream parameters are the playback settings.
  SetEffectParam(1, 3);
  SetEffectParam(2, -10);
  SetEffectParam(3, 1.5f);
  EXPECT_FLOAT_EQ(PlaybackPitch, 3);
  EXPECT_FLOAT_EQ(PlaybackTempo, -10);
  EXPECT_FLOAT_EQ(PlaybackRate, 1.5f);
  PlaybackPitch = 7;
  EXPECT_FLOAT_EQ(GetEffectParamValue(1), 7);
}

TEST_F(EffectParams, NonFiniteValuesAndUnknownIdsChangeNothing) {
  SetEffectParam(16, 55);
  SetEffectParam(16, std::numeric_limits<float>::quiet_NaN());
  SetEffectParam(16, std::numeric_limits<float>::infinity());
  SetEffectParam(16, -std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(GetEffectParamValue(16), 55);
  SetEffectParam(0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f);
  SetEffectParam(38, 1);
  SetEffectParam(-1, 1);
  EXPECT_EQ(GetEffectParamValue(38), 0.0f);
  EXPECT_EQ(GetEffectParamValue(-1), 0.0f);
}

TEST_F(EffectParams, VolumeMaximumFollowsAllowAmplify) {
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
  for (int id = 0; id < kEffectParamCount; ++id) SetEffectParam(id, FindEffectParam(id)->maxValue);
  ResetEffectParams();
  for (int id = 0; id < kEffectParamCount; ++id) {
    EXPECT_FLOAT_EQ(g_effectParamValues[id].load(), FindEffectParam(id)->defaultValue) << id;
  }
}

TEST_F(EffectParams, GroupSwitches) {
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
  EXPECT_FALSE(IsDspEffectEnabled(0));
  ReverbAlgorithm = 3;
  SetDspEffectEnabled(0, false);
  EXPECT_TRUE(IsDspEffectEnabled(0));
  // Groups outside 0-7 are ignored.
  SetDspEffectEnabled(8, true);
  SetDspEffectEnabled(-1, true);
  EXPECT_FALSE(IsDspEffectEnabled(8));
  EXPECT_FALSE(IsDspEffectEnabled(-1));
  SetDspEffectEnabled(4, false);
  EXPECT_FALSE(IsDspEffectEnabled(4));
}

}  // namespace
