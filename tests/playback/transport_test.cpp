// The playlist transport on the engine's "No sound" device with real files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "app/path_text.h"
#include "app/settings.h"
#include "app/text_utils.h"
#include "effects/played_stream.h"
#include "effects/sample_callbacks.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/transport.h"
#include "platform/audio/engine.h"
#include "fixture_server.h"
#include "posted_tasks.h"
#include "spoken_support.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// Fixture for the transport tests. Three 5-second, 44.1 kHz stereo 440 Hz sine WAVs are made once
// per suite with sox in a temporary folder. Each test then gets a freshly initialised engine and
// reset playback globals.
class Transport : public ::testing::Test {
 protected:
  // The files are generated once because every test only reads them. A nonzero sox exit fails the
  // suite's setup.
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("transport");
    for (const char* name : {"a", "b", "c"}) {
      // The 5-second length matters later: seeks past the end are expected to stop at 5.0.
      ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2",
                                   folder_ + "/" + name + ".wav", "synth", "5", "sine", "440"}),
                0);
    }
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  // These globals are shared by all tests and some tests change them (Shuffle, LegacyVolume,
  // PlaybackRate), so each test starts from the same defaults.
  void SetUp() override {
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    ReplacePlaylist({});
    RepeatMode = 0;
    Shuffle = false;
    LegacyVolume = false;
    AllowAmplify = false;
    SpeechVolume = false;
    PlaybackRate = 1.0f;
    PlaybackVolume = 1.0f;
    g_muted = false;
  }
  // The current stream is closed while the engine still exists, then the engine is freed for the
  // next test's InitEngine.
  void TearDown() override {
    CloseCurrentAudio();
    audio::FreeEngine();
  }

  // The named file need not exist. Tests pass names such as gone.wav to make an item fail to open.
  static std::wstring Item(const char* name) { return Utf8ToWide(folder_ + "/" + name); }

  static std::string folder_;
};
// Out-of-class definition of the static member, shared by all tests in the suite.
std::string Transport::folder_;

// Skipping is silent while something plays in the end; a playlist that gives up says so once.
TEST_F(Transport, FailingItemsAreSkippedTenTriesAtMost) {
  // Take returns the texts spoken since the previous Take, so each check sees only what the last
  // steps announced.
  SpokenTexts spoken;
  // Keeps only failure announcements, so the track name spoken when a later item finally plays
  // does not disturb the checks.
  const auto saidFailure = [&spoken] {
    std::vector<std::string> failures;
    for (const std::string& text : spoken.Take()) {
      if (text.find("Cannot play") != std::string::npos || text.find("stopped") != std::string::npos) {
        failures.push_back(text);
      }
    }
    return failures;
  };
  // Two missing items, then a real one. PlayIndex(0) skips to index 2, and because something plays
  // nothing about the failures is spoken.
  ReplacePlaylist({Item("gone1.wav"), Item("gone2.wav"), Item("c.wav")});
  PlayIndex(0, true);
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_NE(PlayStream(), 0u);
  EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
  EXPECT_TRUE(saidFailure().empty());

  CloseCurrentAudio();
  // Twelve missing items, with a.wav at index 12. The transport gives up after ten tries (indices
  // 0 to 9), so a.wav is never reached and a single stop message is spoken.
  ReplacePlaylist(ItemList(12, Item("gone.wav")));
  AppendToPlaylist({Item("a.wav")});
  PlayIndex(0, true);
  EXPECT_EQ(CurrentIndex(), 9);  // items 0 to 9 were tried
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_EQ(saidFailure(), std::vector<std::string>{
                               "! Playback stopped: 10 items in a row could not be played."});

  // Failures up to the end of the list, and a last item that fails on its own.
  ReplacePlaylist({Item("a.wav"), Item("gone1.wav"), Item("gone2.wav")});
  // From index 1 only two items remain, both missing. Reaching the end of the list stops with a
  // count of 2, not 10.
  PlayIndex(1, true);
  EXPECT_EQ(saidFailure(), std::vector<std::string>{
                               "! Playback stopped: 2 items in a row could not be played."});
  // Starting on the last item gives one failure. It names the file and its reason instead of the
  // "in a row" message.
  PlayIndex(2, true);
  const std::vector<std::string> lone = saidFailure();
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_TRUE(lone[0].starts_with("! Cannot play file: gone2.wav, ")) << lone[0];
}

// From the last of two items, NextTrack wraps to index 0 with repeat 2, replays index 1 with
// repeat 1, and stays on index 1 without playing with repeat 0.
TEST_F(Transport, NextTrackAtTheEndFollowsTheRepeatMode) {
  ReplacePlaylist({Item("a.wav"), Item("b.wav")});
  const struct {
    int repeat;
    int index;
    bool playing;
  } cases[] = {{2, 0, true}, {1, 1, true}, {0, 1, false}};
  for (const auto& c : cases) {
    // Each case restarts playback at index 1, so the stopped state of one case does not carry into
    // the next.
    PlayIndex(1, true);
    RepeatMode = c.repeat;
    NextTrack(true);
    EXPECT_EQ(CurrentIndex(), c.index) << "repeat " << c.repeat;
    EXPECT_EQ(audio::GetActiveState(PlayStream()) == audio::ActiveState::Playing, c.playing)
        << "repeat " << c.repeat;
  }
}

// After the i-th NextTrack the expected index is i % 2, that is 1, 0, 1, 0. With two items,
// shuffle is expected never to pick the current one again.
TEST_F(Transport, ShuffleOnTwoItemsAlternates) {
  ReplacePlaylist({Item("a.wav"), Item("b.wav")});
  Shuffle = true;
  PlayIndex(0, true);
  for (int i = 1; i <= 4; ++i) {
    NextTrack(true);
    EXPECT_EQ(CurrentIndex(), i % 2);
  }
}

// Eight items, indices 0 to 7. The target is clamped: 3+10=13 becomes 7, 2-5=-3 becomes 0, 0-1
// becomes 0, and 5+1=6 is unchanged.
TEST_F(Transport, MoveTracksStaysInsideThePlaylist) {
  ReplacePlaylist(ItemList(8, Item("a.wav")));
  const struct {
    int from, count, to;
  } cases[] = {{3, 10, 7}, {2, -5, 0}, {0, -1, 0}, {5, 1, 6}};
  for (const auto& c : cases) {
    PlayIndex(c.from, true);
    MoveTracks(c.count);
    EXPECT_EQ(CurrentIndex(), c.to) << c.from << " " << c.count;
  }
}

// Stop keeps a nonzero stream handle but rewinds it from 2 s to 0, so PlayPause resumes the same
// item.
TEST_F(Transport, StopKeepsTheFileOpenAtItsStartAndPlayResumes) {
  ReplacePlaylist({Item("a.wav")});
  PlayIndex(0, true);
  SeekTo(2.0);
  Stop();
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.01);
  EXPECT_NE(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
  PlayPause();
  EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
}

// With a 2000 ms rewind, pausing at 3 s lands at 1 s. Pausing at 1 s lands at 0 rather than -1 s.
TEST_F(Transport, PauseRewindsByTheSetAmountButNotPastTheStart) {
  ReplacePlaylist({Item("a.wav")});
  RewindOnPauseMs = 2000;
  const struct {
    double at, after;
  } cases[] = {{3.0, 1.0}, {1.0, 0.0}};
  for (const auto& c : cases) {
    PlayIndex(0, true);
    SeekTo(c.at);
    Pause();
    EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Paused);
    EXPECT_NEAR(GetPlaybackPosition(), c.after, 0.05) << c.at;
  }
  // Restored here because SetUp does not reset this global.
  RewindOnPauseMs = 0;
}

// From 4 s, +30 is held at the 5-second length. Both -60 relative and -3 absolute are held at 0.
TEST_F(Transport, SeekingIsHeldInsideTheItem) {
  ReplacePlaylist({Item("a.wav")});
  PlayIndex(0, true);
  SeekTo(4.0);
  SeekRelative(30);
  EXPECT_NEAR(GetPlaybackPosition(), 5.0, 0.05);
  SeekRelative(-60);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.05);
  SeekTo(-3);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.05);
}

// The ceiling is 1.0 without amplify and 4.0 with it, so 9.0 is stored as 4.0. Negative and NaN
// requests store 0.
TEST_F(Transport, VolumeIsHeldToItsCeiling) {
  const struct {
    bool amplify;
    float asked, stored;
  } cases[] = {{false, 1.2f, 1.0f}, {true, 1.2f, 1.2f}, {true, 9.0f, 4.0f}, {false, -1.0f, 0.0f},
               {false, NAN, 0.0f}};
  for (const auto& c : cases) {
    AllowAmplify = c.amplify;
    SetVolume(c.asked);
    EXPECT_FLOAT_EQ(PlaybackVolume.load(), c.stored) << c.asked;
  }
}

TEST_F(Transport, LegacyVolumeIsSquaredAndMuteSurvivesAVolumeChange) {
  LegacyVolume = true;
  ReplacePlaylist({Item("a.wav")});
  PlayIndex(0, true);
  float volume = -1;
  SetVolume(0.5f);
  ASSERT_TRUE(audio::GetAttribute(PlayStream(), audio::Attribute::Volume, &volume));
  EXPECT_FLOAT_EQ(volume, 0.25f);
  ToggleMute();
  SetVolume(0.8f);  // still muted
  ASSERT_TRUE(audio::GetAttribute(PlayStream(), audio::Attribute::Volume, &volume));
  EXPECT_FLOAT_EQ(volume, 0.0f);
  ToggleMute();
  ASSERT_TRUE(audio::GetAttribute(PlayStream(), audio::Attribute::Volume, &volume));
  EXPECT_NEAR(volume, 0.64f, 1e-6);
}

// Samples are scaled in place by the volume squared: 0.5 gives 0.25, 2.0 gives 4.0. Mute gives 0.
// With LegacyVolume the samples pass unchanged, as the stream attribute carries the level instead.
TEST_F(Transport, SoftwareVolumeSquaresTheGainAndMuteSilences) {
  const struct {
    float volume;
    bool muted, legacy;
    float gain;
  } cases[] = {{1.0f, false, false, 1.0f}, {0.5f, false, false, 0.25f}, {2.0f, false, false, 4.0f},
               {0.5f, true, false, 0.0f},  {0.5f, false, true, 1.0f}};
  for (const auto& c : cases) {
    PlaybackVolume = c.volume;
    g_muted = c.muted;
    LegacyVolume = c.legacy;
    std::vector<float> block = {0.5f, -0.25f, 1.0f, 0.125f};
    // The length is passed in bytes, so 4 floats are 16 bytes. Only the first two samples are
    // checked.
    SoftwareVolumeDsp(0, 0, block.data(), uint32_t(block.size() * sizeof(float)), nullptr);
    EXPECT_FLOAT_EQ(block[0], 0.5f * c.gain) << c.volume;
    EXPECT_FLOAT_EQ(block[1], -0.25f * c.gain) << c.volume;
  }
}

// At rate 1.5 the frequency attribute becomes 44100 × 1.5 = 66150.
TEST_F(Transport, ThePlaybackRateSetsTheFrequencyOnlyWhenNotOne) {
  ReplacePlaylist({Item("a.wav")});
  const struct {
    float rate, frequency;
  } cases[] = {{1.0f, 44100.0f}, {1.5f, 66150.0f}};  // 1.0: the source's own rate
  for (const auto& c : cases) {
    PlaybackRate = c.rate;
    PlayIndex(0, true);
    float frequency = -1;
    ASSERT_TRUE(audio::GetAttribute(PlayStream(), audio::Attribute::Frequency, &frequency));
    EXPECT_FLOAT_EQ(frequency, c.frequency) << c.rate;
  }
}

// Scheme checks ignore case and look only at the start, so "http" inside a path is not a URL.
// Extension checks also ignore case. An unknown error code falls back to "Unknown error."
TEST(TransportText, UrlsAndExtensions) {
  EXPECT_TRUE(IsUrl(L"HTTP://x"));
  EXPECT_TRUE(IsUrl(L"ftp://x"));
  EXPECT_FALSE(IsUrl(L"/music/http.mp3"));
  EXPECT_TRUE(IsMidiExtension(L"/a/SONG.MID"));
  EXPECT_TRUE(IsVideoExtension(L"film.MKV"));
  EXPECT_FALSE(IsVideoExtension(L"film.mp4"));  // goes to the audio engine
  EXPECT_STREQ(FileErrorText(2), "Could not open the file.");
  EXPECT_STREQ(FileErrorText(999), "Unknown error.");
  EXPECT_STREQ(UrlErrorText(40), "Connection timed out.");
  // An untrusted certificate and a redirect to another scheme say what happened.
  EXPECT_STREQ(UrlErrorText(static_cast<int>(audio::Error::Certificate)),
               "The server's security certificate is not trusted.");
  EXPECT_STREQ(UrlErrorText(static_cast<int>(audio::Error::Redirect)),
               "The server redirected to an address that is not http:// or https://.");
}

}  // namespace

// Streams from a fixture server on 127.0.0.1. The test stands in for the event loop that
// receives the connections' results.
class UrlPlayback : public Transport {
 protected:
  // Connection results are posted to ui_, and they run only while the test pumps it with RunUntil.
  void SetUp() override {
    Transport::SetUp();
    SetConnectionPoster(ui_.Poster());
  }
  // Teardown runs in reverse order of SetUp. Connections are shut down before their poster is
  // cleared and the engine is freed.
  void TearDown() override {
    ShutdownConnections();
    SetConnectionPoster(nullptr);
    Transport::TearDown();
  }

  // PlayUrl and its outcome: 1 opened, 0 failed, -1 no outcome within the limit.
  int OpenUrl(const std::string& url) {
    // The value stays -1 if the callback has not run within 15 seconds. RunUntil's own result is
    // ignored because outcome already records it.
    int outcome = -1;
    PlayUrl(Utf8ToWide(url), true, [&outcome](bool opened) { outcome = opened ? 1 : 0; });
    RunUntil([&] { return outcome >= 0; }, std::chrono::seconds(15));
    return outcome;
  }

  // Pumps the posted tasks until done returns true or the limit passes.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ui_.RunUntil(done, limit);
  }

  tb::test::PostedTasks ui_;
};

// A file served with its length plays as a 4-second item. The ICY route is treated as live and
// gets a metadata sync. A 404 leaves no stream, no opening flag and no pending connection.
TEST_F(UrlPlayback, AFileOverHttpPlaysWithItsLengthAndALiveStreamWithout) {
  tb::test::FixtureServer server;
  std::string mp3;
  const std::string path = folder_ + "/tone.mp3";
  ASSERT_EQ(tb::test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=4", "-c:a", "libmp3lame", "-b:a", "128k",
                               path}),
            0);
  mp3 = tb::test::ReadWholeFile(path);
  server.Route("/tone.mp3", tb::test::ServeBytes(mp3, tb::test::BytesOptions("audio/mpeg")));
  tb::test::IcyOptions icy;
  icy.audio = mp3;
  // 16000 bytes per second equals the mp3's 128 kbit/s. The 64000-byte burst is about four seconds
  // of audio sent at once.
  icy.bytesPerSecond = 16000;
  icy.burstBytes = 64000;
  server.Route("/live", tb::test::IcyStream(icy));
  server.Route("/missing", tb::test::ServeStatus(404));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;

  ASSERT_EQ(OpenUrl(server.Url("/tone.mp3")), 1);
  EXPECT_FALSE(IsLiveStream());
  EXPECT_NE(PlayStream(), 0u);
  EXPECT_NEAR(g_tempoProcessor->GetLength(), 4.0, 0.1);

  ASSERT_EQ(OpenUrl(server.Url("/live")), 1);
  EXPECT_TRUE(IsLiveStream());
  EXPECT_NE(NowPlaying().audio.metaSync, 0u);

  EXPECT_EQ(OpenUrl(server.Url("/missing")), 0);
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_FALSE(NowPlaying().opening);
  EXPECT_FALSE(IsConnecting());
}

// The stalled route never answers, so the connection stays pending for as long as the test needs.
TEST_F(UrlPlayback, ConnectingStopsTheItemBeforeAndStopOrALaterOpenGivesItUp) {
  tb::test::FixtureServer server;
  server.Route("/nothing", tb::test::Stall());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  SpokenTexts spoken;
  ReplacePlaylist({Item("a.wav"), Utf8ToWide(server.Url("/nothing"))});
  PlayIndex(0, true);
  ASSERT_NE(PlayStream(), 0u);
  // Discards the announcements from starting a.wav.
  spoken.Take();

  PlayIndex(1, true);  // returns at once, the file no longer plays
  EXPECT_TRUE(IsConnecting());
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Connecting..."});
  Stop();
  EXPECT_FALSE(IsConnecting());
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Stopped"});

  PlayIndex(1, true);
  PlayIndex(0, true);  // a file opened meanwhile is not replaced by the connection's outcome
  EXPECT_FALSE(IsConnecting());
  EXPECT_NE(PlayStream(), 0u);
  const audio::Handle file = PlayStream();
  // Pumps posted tasks for 300 ms with a condition that is never true. This gives any late
  // connection result a chance to replace the file, which must not happen.
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(PlayStream(), file);
}

// Each failing URL is announced and the playlist moves on. The self-redirect ends in too many
// redirects, and a.wav at index 3 finally plays.
TEST_F(UrlPlayback, AFailedConnectionIsSpokenAndThePlaylistGoesOn) {
  tb::test::FixtureServer server;
  server.Route("/nothing", tb::test::Stall());
  server.Route("/missing", tb::test::ServeStatus(404));
  server.Route("/loop", tb::test::RedirectTo("/loop"));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  // A 1000 ms network time-out makes the stalled connection fail well inside the 15-second wait.
  ASSERT_TRUE(audio::SetConfig(audio::ConfigId::NetTimeoutMs, 1000));
  SpokenTexts spoken;
  ReplacePlaylist({Utf8ToWide(server.Url("/nothing")), Utf8ToWide(server.Url("/missing")),
                   Utf8ToWide(server.Url("/loop")), Item("a.wav")});
  PlayIndex(0, true);
  ASSERT_TRUE(RunUntil([] { return PlayStream() != 0; }, std::chrono::seconds(15)));
  EXPECT_EQ(CurrentIndex(), 3);
  std::vector<std::string> texts = spoken.Take();
  // On a slow machine the file's own track change is already spoken by now.
  if (!texts.empty() && texts.back() == "! a.wav") texts.pop_back();
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "! Connecting...", "! Cannot play URL: Connection timed out.",
                       "! Connecting...", "! Cannot play URL: Could not connect to URL.",
                       "! Connecting...", "! Cannot play URL: The server redirected too many times."}));
}
