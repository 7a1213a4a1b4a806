// The cycle of adjustable parameters: which ids it holds, the select / adjust / reset / minimum /
// maximum commands with their step, wrap and clamp rules, the live-stream refusal and the spoken
// texts, also under a French locale.
#include "effects/effect_cycle.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "played_stream_support.h"
#include "spoken_support.h"

namespace {

// Each test starts from the same globals: only volume is in the cycle, id 0 is selected, no group
// or reverb is on, the stream is not live, and spoken.Take() drops whatever earlier tests left to
// be spoken.
class EffectCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    AllowAmplify = false;
    ReverbAlgorithm = 0;
    RateStepMode = 0;
    VolumeStep = 0.02f;
    SpeechEffect = true;
    StreamParamInCycle = {true, false, false, false};
    PlaybackVolume = 1.0f;
    PlaybackPitch = PlaybackTempo = 0.0f;
    PlaybackRate = 1.0f;
    g_testStreamIsLive = false;
    g_testStream = 0;
    ResetEffectParams();
    g_dspGroupEnabled.fill(false);
    g_currentEffectParam = 0;
    spoken.Take();
  }
  // The live-stream test sets g_testStreamIsLive, so it is cleared here to keep it from leaking
  // into later tests.
  void TearDown() override { g_testStreamIsLive = false; }

  SpokenTexts spoken;
};

// The list is built from the flags, not from the order they were set. Pitch (1) and rate (3) come
// from the stream flags, 7 to 9 from algorithm 2, 14 to 16 from group 1 and 27 from group 5, all
// in ascending id order; group 0 adds nothing.
TEST_F(EffectCycle, TheListFollowsStreamFlagsReverbAlgorithmAndGroups) {
  EXPECT_EQ(BuildEffectParamList(), std::vector<int>({0}));
  StreamParamInCycle = {false, true, false, true};
  ReverbAlgorithm = 2;
  g_dspGroupEnabled[1] = true;
  g_dspGroupEnabled[5] = true;
  g_dspGroupEnabled[0] = true;  // reverb follows the algorithm alone
  EXPECT_EQ(BuildEffectParamList(), std::vector<int>({1, 3, 7, 8, 9, 14, 15, 16, 27}));
  ReverbAlgorithm = 3;
  StreamParamInCycle = {false, false, false, false};
  g_dspGroupEnabled.fill(false);
  EXPECT_EQ(BuildEffectParamList(), std::vector<int>({10, 11, 12, 13}));
  ReverbAlgorithm = 1;
  EXPECT_EQ(BuildEffectParamList(), std::vector<int>({4, 5, 6}));
}

TEST_F(EffectCycle, SelectStopsAtBothEndsAndStartsOverWhenTheCurrentLeftTheList) {
  g_dspGroupEnabled[1] = true;  // the list: 0, 14, 15, 16
  // Each step gives the delta passed to SelectEffectParam, the id expected afterwards and the text
  // spoken. At either end the selection stays put and its text is spoken again: -1 from 0 stays at
  // 0, and the second +1 at 16 stays at 16.
  const struct {
    int delta;
    int current;
    const char* text;
  } steps[] = {{-1, 0, "! Volume 100%"},   {+1, 14, "! Echo Delay 300ms"},
               {+1, 15, "! Echo Feedback 40%"}, {+1, 16, "! Echo Mix 30%"},
               {+1, 16, "! Echo Mix 30%"},  {-1, 15, "! Echo Feedback 40%"}};
  for (const auto& s : steps) {
    SelectEffectParam(s.delta);
    EXPECT_EQ(g_currentEffectParam, s.current);
    EXPECT_EQ(spoken.Take(), std::vector<std::string>({s.text}));
  }
  // Echo goes off while one of its parameters is selected: select lands on the first id and Up
  // acts on it.
  g_dspGroupEnabled[1] = false;
  // Id 15 is no longer in the list {0}, so the command acts on volume: 1.0 minus the VolumeStep of
  // 0.02 gives 98%.
  AdjustCurrentEffectParam(-1);
  EXPECT_EQ(g_currentEffectParam, 0);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! Volume 98%"}));
}

// Only select tells the user the cycle is empty; adjust, reset and maximum neither speak nor
// change the volume.
TEST_F(EffectCycle, AnEmptyCycleSaysSoOnSelectAndIsSilentOnAdjust) {
  StreamParamInCycle = {false, false, false, false};
  SelectEffectParam(+1);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! No parameters available"}));
  AdjustCurrentEffectParam(+1);
  ResetCurrentEffectParam();
  MaximizeCurrentEffectParam();
  EXPECT_TRUE(spoken.Take().empty());
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f);
}

// One value for each command that RunCommand dispatches.
enum class Op { Up, Down, Reset, Min, Max };

// A case sets `id` to `start`, selects it, runs `op`, and then expects `expected` and "! "
// followed by `text`. `setting` runs after CheckCommands has restored the defaults, so it can
// change one global for that case; by default it does nothing.
struct CommandCase {
  const char* what;
  int id;
  float start;
  Op op;
  float expected;
  const char* text;
  std::function<void()> setting = [] {};
};

void RunCommand(Op op) {
  switch (op) {
    case Op::Up: AdjustCurrentEffectParam(+1); break;
    case Op::Down: AdjustCurrentEffectParam(-1); break;
    case Op::Reset: ResetCurrentEffectParam(); break;
    case Op::Min: MinimizeCurrentEffectParam(); break;
    case Op::Max: MaximizeCurrentEffectParam(); break;
  }
}

// Some worked values. A semitone up from rate 1.0 is 2^(1/12) = 1.0594631, spoken rounded as
// 1.06x. The I3DL2 decay goes from 1.49 to 1.99 in a 0.5 step. Rotation 180 plus a 5-degree step
// wraps to -175. Comp attack steps from its 0.01 minimum to 10.01, so the step is added to the
// value without rounding to the grid. Listener X stays at 50 when Up is applied.
std::vector<CommandCase> CommandCases() {
  return {
      {"volume stops at 100 % without amplify", 0, 1.0f, Op::Up, 1.0f, "Volume 100%"},
      {"volume up to 400 % with amplify", 0, 3.99f, Op::Up, 4.0f, "Volume 400%",
       [] { AllowAmplify = true; }},
      {"volume maximum without amplify", 0, 0.3f, Op::Max, 1.0f, "Volume 100%"},
      {"volume maximum with amplify", 0, 0.3f, Op::Max, 4.0f, "Volume 400%",
       [] { AllowAmplify = true; }},
      {"volume step is VolumeStep", 0, 0.5f, Op::Down, 0.45f, "Volume 45%",
       [] { VolumeStep = 0.05f; }},
      {"volume minimum", 0, 0.857f, Op::Min, 0.0f, "Volume 0%"},
      {"pitch is signed", 1, 2, Op::Up, 3, "Pitch +3 semitones"},
      {"pitch below zero", 1, -11, Op::Down, -12, "Pitch -12 semitones"},
      {"pitch stops at -12", 1, -12, Op::Down, -12, "Pitch -12 semitones"},
      {"pitch reset", 1, 7, Op::Reset, 0, "Pitch +0 semitones"},
      {"tempo maximum", 2, 0, Op::Max, 200, "Tempo 200%"},
      {"rate in linear steps", 3, 1.0f, Op::Up, 1.01f, "Rate 1.01x"},
      {"rate in semitones", 3, 1.0f, Op::Up, 1.0594631f, "Rate 1.06x", [] { RateStepMode = 1; }},
      {"rate a semitone down stops at 0.25", 3, 0.26f, Op::Down, 0.25f, "Rate 0.25x",
       [] { RateStepMode = 1; }},
      {"reverb mix clamps at 100", 4, 98, Op::Up, 100, "Reverb Mix 100%", [] { ReverbAlgorithm = 1; }},
      {"HF ratio steps keep their decimals", 8, 0.5f, Op::Up, 0.6f, "Decay HF Ratio 0.6",
       [] { ReverbAlgorithm = 2; }},
      {"HF ratio maximum", 8, 0.5f, Op::Max, 0.999f, "Decay HF Ratio 0.999",
       [] { ReverbAlgorithm = 2; }},
      {"HF ratio minimum", 8, 0.5f, Op::Min, 0.001f, "Decay HF Ratio 0.001",
       [] { ReverbAlgorithm = 2; }},
      {"I3DL2 decay default", 11, 5, Op::Reset, 1.49f, "I3DL2 Decay 1.49s", [] { ReverbAlgorithm = 3; }},
      {"I3DL2 decay half steps", 11, 1.49f, Op::Up, 1.99f, "I3DL2 Decay 1.99s", [] { ReverbAlgorithm = 3; }},
      {"I3DL2 room in millibels", 10, -1000, Op::Down, -1500, "I3DL2 Room -1500mB",
       [] { ReverbAlgorithm = 3; }},
      {"comp attack minimum", 23, 20, Op::Min, 0.01f, "Comp Attack 0.01ms",
       [] { g_dspGroupEnabled[3] = true; }},
      {"comp attack from its minimum", 23, 0.01f, Op::Up, 10.01f, "Comp Attack 10.01ms",
       [] { g_dspGroupEnabled[3] = true; }},
      {"comp ratio", 22, 4, Op::Up, 5, "Comp Ratio 5:1", [] { g_dspGroupEnabled[3] = true; }},
      {"EQ bass is signed", 18, 0, Op::Down, -1, "EQ Bass -1dB", [] { g_dspGroupEnabled[2] = true; }},
      {"EQ treble maximum", 20, 0, Op::Max, 15, "EQ Treble +15dB", [] { g_dspGroupEnabled[2] = true; }},
      {"centre cancel minimum", 27, 0, Op::Min, -100, "Center Cancel -100%",
       [] { g_dspGroupEnabled[5] = true; }},
      {"3D rotation wraps past 180", 32, 180, Op::Up, -175, "3D Rotation -175 deg",
       [] { g_dspGroupEnabled[7] = true; }},
      {"3D rotation wraps past -180", 32, -180, Op::Down, 175, "3D Rotation 175 deg",
       [] { g_dspGroupEnabled[7] = true; }},
      {"3D mode flips up", 33, 1, Op::Up, 0, "3D Mode: Binaural", [] { g_dspGroupEnabled[7] = true; }},
      {"3D mode flips down", 33, 0, Op::Down, 1, "3D Mode: 5.1 Surround",
       [] { g_dspGroupEnabled[7] = true; }},
      {"rear speaker off", 34, 1, Op::Up, 0, "3D Rear Speaker: Off", [] { g_dspGroupEnabled[7] = true; }},
      {"3D width", 31, 45, Op::Up, 50, "3D Width 50 deg", [] { g_dspGroupEnabled[7] = true; }},
      {"listener unitless", 35, 50, Op::Up, 50, "3D Listener X 50", [] { g_dspGroupEnabled[7] = true; }},
  };
}

// The defaults are restored before every case, with all four stream parameters in the cycle, so no
// case depends on the one before it. The id is selected by writing g_currentEffectParam directly
// rather than through SelectEffectParam.
void CheckCommands(SpokenTexts& spoken) {
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.what);
    AllowAmplify = false;
    RateStepMode = 0;
    VolumeStep = 0.02f;
    ReverbAlgorithm = 0;
    g_dspGroupEnabled.fill(false);
    StreamParamInCycle = {true, true, true, true};
    c.setting();
    SetEffectParam(c.id, c.start);
    g_currentEffectParam = c.id;
    RunCommand(c.op);
    EXPECT_NEAR(GetEffectParamValue(c.id), c.expected, 1e-4);
    EXPECT_EQ(spoken.Take(), std::vector<std::string>({std::string("! ") + c.text}));
  }
}

TEST_F(EffectCycle, CommandsStepWrapClampAndSpeak) { CheckCommands(spoken); }

// Numbers are spoken the same whatever the user's locale says of decimal commas.
TEST_F(EffectCycle, CommandsSpeakTheSameUnderAFrenchLocale) {
  // The locale name is copied before switching, because the pointer setlocale returns can be
  // overwritten by the next call. EXPECT failures do not return early, so the restore below still
  // runs.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) GTEST_SKIP() << "no fr_FR.UTF-8 locale";
  CheckCommands(spoken);
  std::setlocale(LC_ALL, saved.c_str());
}

// On a live stream, every command on tempo (2) and rate (3) is refused with the same text and
// leaves the value as it was. Pitch still changes, going from 0 to +1.
TEST_F(EffectCycle, TempoAndRateRefuseOnALiveStreamWhilePitchChanges) {
  StreamParamInCycle = {true, true, true, true};
  g_testStreamIsLive = true;
  for (int id : {2, 3}) {
    g_currentEffectParam = id;
    const float before = GetEffectParamValue(id);
    for (Op op : {Op::Up, Op::Down, Op::Reset, Op::Min, Op::Max}) {
      RunCommand(op);
      EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! Not available for live streams"}));
    }
    EXPECT_FLOAT_EQ(GetEffectParamValue(id), before);
  }
  g_currentEffectParam = 1;
  AdjustCurrentEffectParam(+1);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>({"! Pitch +1 semitones"}));
}

// With SpeechEffect off, select still moves from 0 to 14 in the list 0, 14, 15, 16, and Up still
// raises the echo delay from its 300 ms default by 50 to 350, but nothing is spoken.
TEST_F(EffectCycle, SpeechEffectOffWorksSilently) {
  SpeechEffect = false;
  g_dspGroupEnabled[1] = true;
  SelectEffectParam(+1);
  AdjustCurrentEffectParam(+1);
  EXPECT_EQ(g_currentEffectParam, 14);
  EXPECT_FLOAT_EQ(GetEffectParamValue(14), 350.0f);
  EXPECT_TRUE(spoken.Take().empty());
}

}  // namespace
