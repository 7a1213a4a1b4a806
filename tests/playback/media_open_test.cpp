// Opening local files: sound in a video container plays as audio, files above the rates the
// tempo processors take (DSD, 384 kHz PCM) play through each algorithm, and an open that fails
// leaves nothing of the item before.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/text_utils.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/transport.h"
#include "platform/audio/engine.h"
#include "dsd_fixture.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

class MediaOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("media-open");
    const std::string wav = folder_ + "/tone.wav";
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "2", "sine",
                                 "1000", "vol", "0.5"}),
              0);
    const struct {
      const char* file;
      std::vector<std::string> codec;
    } encodings[] = {{"opus.webm", {"-c:a", "libopus"}},
                     {"vorbis.webm", {"-c:a", "libvorbis"}},
                     {"flac.mkv", {"-c:a", "flac"}},
                     {"opus.mka", {"-c:a", "libopus"}},
                     {"hi.wav", {"-ar", "384000", "-c:a", "pcm_s24le"}}};
    for (const auto& e : encodings) {
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", wav};
      argv.insert(argv.end(), e.codec.begin(), e.codec.end());
      argv.push_back(folder_ + "/" + e.file);
      ASSERT_EQ(tb::test::RunTool(argv), 0) << e.file;
    }
    tb::test::WriteWholeFile(folder_ + "/tone.dsf", tb::test::DsfFile(2, 1000));
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    ReplacePlaylist({});
    PlaybackRate = 1.0f;
    PlaybackTempo = 0.0f;
    TempoAlgorithm = 0;
  }
  void TearDown() override {
    CloseCurrentAudio();
    audio::FreeEngine();
    TempoAlgorithm = 0;
    PlaybackTempo = 0.0f;
  }

  static std::wstring Item(const char* name) { return Utf8ToWide(folder_ + "/" + name); }

  static std::string folder_;
};
std::string MediaOpen::folder_;

// A one-item playlist: a refusal would show a box, so each of these must open as audio.
TEST_F(MediaOpen, SoundInAVideoContainerPlaysAsAudio) {
  for (const char* file : {"opus.webm", "vorbis.webm", "flac.mkv", "opus.mka"}) {
    SCOPED_TRACE(file);
    ReplacePlaylist({Item(file)});
    ASSERT_TRUE(PlayFile(Item(file)));
    EXPECT_EQ(NowPlaying().mode, MediaMode::kAudio);
    EXPECT_NE(PlayStream(), 0u);
    EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
    EXPECT_NEAR(GetTempoProcessor()->GetLength(), 2.0, 0.02);
  }
}

TEST_F(MediaOpen, HighRateFilesPlayThroughEveryAlgorithm) {
  for (const char* file : {"tone.dsf", "hi.wav"}) {
    for (const int algorithm : {kTempoSoundTouch, kTempoSpeedy, kTempoSpectral}) {
      SCOPED_TRACE(std::string(file) + " algorithm " + std::to_string(algorithm));
      TempoAlgorithm = algorithm;
      PlaybackTempo = 25.0f;
      ReplacePlaylist({Item(file)});
      ASSERT_TRUE(PlayFile(Item(file)));
      EXPECT_EQ(GetTempoProcessor()->GetAlgorithm(), algorithm) << "no fallback was needed";
      EXPECT_LE(NowPlaying().audio.frequency, 192000.0f);
      EXPECT_NEAR(GetTempoProcessor()->GetLength(), 2.0, 0.02);
      // The block processors report where the source is decoded, which runs ahead of what
      // is heard by as much as the engine has buffered.
      GetTempoProcessor()->Seek(1.5);
      EXPECT_GE(GetTempoProcessor()->GetPosition(), 1.49);
      EXPECT_LE(GetTempoProcessor()->GetPosition(), 2.0);
    }
  }
}

// In a longer playlist a failure shows no box: the playlist moves on from a player that holds
// no stream, whether the tempo stream owned its source or the source was kept beside it.
TEST_F(MediaOpen, AFailedOpenLeavesNoStreamOfTheItemBefore) {
  for (const int algorithm : {kTempoSoundTouch, kTempoSpectral}) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    TempoAlgorithm = algorithm;
    const std::wstring missing = Item("missing.wav");
    ReplacePlaylist({Item("tone.dsf"), missing});
    ASSERT_TRUE(PlayFile(Item("hi.wav")));
    ASSERT_NE(TagStream(), 0u);
    ASSERT_GT(GetBitrate(), 0);

    EXPECT_FALSE(PlayFile(missing));
    const PlayingItem& item = NowPlaying();
    EXPECT_EQ(item.audio.play, 0u);
    EXPECT_EQ(item.audio.source, 0u);
    EXPECT_EQ(item.audio.tags, 0u) << "the freed source is still named for tags";
    EXPECT_EQ(item.audio.endSync, 0u);
    EXPECT_EQ(GetBitrate(), 0) << "the item before's bitrate is shown";
    EXPECT_FALSE(item.opening);
    EXPECT_NE(LastOpenFailure().find(L"missing.wav"), std::wstring::npos);
  }
}

}  // namespace
