/*
 * Tests the choice of tempo algorithm and the SoundTouch processor against a two-second 440 Hz
 * stereo WAV that sox writes once per suite into a temporary folder. Each test starts the engine
 * at 44100 Hz and ends by releasing the shared tempo processor and freeing the engine, so a
 * processor made by one test cannot reach the next. The tests check that values set before Attach
 * reach the tempo stream's attributes, that length, position and seek count in source seconds
 * whatever the tempo, and who must free the source after Detach or a refused Attach.
 */
#include <gtest/gtest.h>

#include "playback/tempo/soundtouch_processor.h"
#include "playback/tempo/tempo_processor.h"
#include "test_support.h"

using namespace tb::audio;

namespace {

class TempoProcessors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("tempo");
    wav_ = folder_ + "/tone.wav";
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", wav_, "synth", "2",
                                 "sine", "440"}),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }
  void SetUp() override { ASSERT_TRUE(InitEngine(0, 44100)); }
  void TearDown() override {
    ReleaseTempoProcessor();
    FreeEngine();
  }

  Handle OpenSource() { return CreateFileStream(wav_, kStreamDecode | kSampleFloat); }

  static std::string folder_, wav_;
};
std::string TempoProcessors::folder_, TempoProcessors::wav_;

// Types 0, 1 and 2 are kept as given, while 7 and -1 fall back to 0; the last SetTempoAlgorithm(0)
// puts the global type back, since TearDown only releases the processor.
TEST_F(TempoProcessors, AlgorithmChoiceAndTheSingleInstance) {
  const struct {
    int in, chosen;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SetTempoAlgorithm(c.in);
    EXPECT_EQ(g_tempoProcessorType, c.chosen) << c.in;
  }
  ReleaseTempoProcessor();  // none yet: nothing happens
  SetTempoAlgorithm(0);
  TempoProcessor* first = GetTempoProcessor();
  SetTempoAlgorithm(2);
  EXPECT_EQ(GetTempoProcessor(), first);  // the type of an existing processor never changes
  ReleaseTempoProcessor();
  EXPECT_EQ(g_tempoProcessor, nullptr);
  SetTempoAlgorithm(0);
}

// Tempo and pitch are set on the bare processor and sequence and overlap go in through the
// options; the anti-alias value is read from the options' default, so the check holds whatever
// that default is.
TEST_F(TempoProcessors, ValuesSetBeforeAttachReachTheTempoStream) {
  TempoOptions options;
  options.sequenceMs = 60;
  options.overlapMs = 12;
  SoundTouchProcessor processor;
  processor.SetTempo(50);
  processor.SetPitch(-2);
  const Handle source = OpenSource();
  ASSERT_NE(source, 0u);
  const Handle output = processor.Attach(source, 44100, options);
  ASSERT_NE(output, 0u);
  const struct {
    Attribute id;
    float value;
  } expected[] = {
      {Attribute::Tempo, 50},           {Attribute::TempoPitch, -2},
      {Attribute::TempoSequenceMs, 60}, {Attribute::TempoOverlapMs, 12},
      {Attribute::TempoFreq, 44100},    {Attribute::TempoUseAaFilter, options.antiAliasFilter ? 1.f : 0.f},
  };
  for (const auto& e : expected) {
    // Starting from -999 makes a GetAttribute that succeeds without writing the value fail the
    // comparison.
    float value = -999;
    EXPECT_TRUE(GetAttribute(output, e.id, &value)) << int(e.id);
    EXPECT_FLOAT_EQ(value, e.value) << int(e.id);
  }
}

TEST_F(TempoProcessors, LengthPositionAndSeekInTheSourceTimeline) {
  SoundTouchProcessor processor;
  EXPECT_EQ(processor.GetLength(), 0);  // detached: nothing to say, nothing to do
  EXPECT_EQ(processor.GetPosition(), 0);
  processor.Seek(1);
  EXPECT_FALSE(processor.IsReady());

  // At tempo 100 the two-second file still reports a length of 2.0 and seeks to source second
  // 1.25, not to half of it.
  processor.SetTempo(100);  // twice as fast: the timeline is still the source's
  const Handle source = OpenSource();
  ASSERT_NE(processor.Attach(source, 44100, {}), 0u);
  EXPECT_TRUE(processor.IsReady());
  EXPECT_NEAR(processor.GetLength(), 2.0, 0.01);
  processor.Seek(1.25);
  EXPECT_NEAR(processor.GetPosition(), 1.25, 0.01);
}

TEST_F(TempoProcessors, DetachFreesTheSourceWithTheTempoStream) {
  SoundTouchProcessor processor;
  const Handle source = OpenSource();
  const Handle output = processor.Attach(source, 44100, {});
  ASSERT_NE(output, 0u);
  // After Detach both handles are gone, so GetChannelInfo fails on each and the last error names a
  // bad handle.
  processor.Detach();
  ChannelInfo info;
  EXPECT_FALSE(GetChannelInfo(output, &info));
  EXPECT_FALSE(GetChannelInfo(source, &info));
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_EQ(processor.GetSource(), 0u);
}

TEST_F(TempoProcessors, AFailedAttachLeavesTheSourceToTheCaller) {
  SoundTouchProcessor processor;
  EXPECT_EQ(processor.Attach(0, 44100, {}), 0u);
  EXPECT_FALSE(processor.IsReady());
  const Handle source = OpenSource();
  // A playable stream is no decoding source: refused, and still the caller's to free.
  const Handle playable = CreateFileStream(wav_, kSampleFloat);
  EXPECT_EQ(processor.Attach(playable, 44100, {}), 0u);
  EXPECT_TRUE(FreeStream(playable));
  EXPECT_TRUE(FreeStream(source));
}

}  // namespace
