// YouTube playback with the real engines: the video engine streams a watch address through its
// yt-dlp hook, which the fake yt-dlp answers with a stream on 127.0.0.1, while the cache download
// (held by the fake until the test lets it go) fetches the same audio; the audio engine plays the
// cached file on its "No sound" device.
#include "youtube/client/youtube_playback.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "dialog_driver.h"
#include "fake_ytdlp.h"
#include "fixture_server.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/playlist_manager.h"
#include "playback/transport.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_open.h"
#include "playback/video/video_playback.h"
#include "platform/audio/engine.h"
#include "platform/video/mpv_binding.h"
#include "spoken_support.h"
#include "test_support.h"
#include "youtube/ytdlp/audio_cache.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::RunLoopUntil;

constexpr char kId[] = "dQw4w9WgXcQ";
constexpr char kOtherId[] = "aaaaaaaaaaa";

std::wstring Watch(const char* id) { return Utf8ToWide(WatchUrl(id)); }

// What the player and the video engine show, for a wait that gave up.
std::string Seen() {
  const VideoMirror video = VideoState();
  return "media mode " + std::to_string(static_cast<int>(NowPlaying().mode)) + ", stream at " +
         std::to_string(video.timePos) + " s of " + std::to_string(video.duration) +
         (video.paused ? ", paused" : ", not paused") + (video.idle ? ", idle" : "") +
         (video.ended ? ", ended" : "") + (WaitingForCache(kId) ? ", waiting for the cache" : "");
}

bool Said(const std::vector<std::string>& spoken, const std::string& text) {
  for (const std::string& line : spoken) {
    if (line == "! " + text) return true;
  }
  return false;
}

// Collects what is said while the loop runs, until `text` is among it.
bool HeardWhileRunning(SpokenTexts& spoken, std::vector<std::string>& heard,
                       const std::string& text) {
  return RunLoopUntil(
      [&] {
        for (std::string& line : spoken.Take()) heard.push_back(std::move(line));
        return Said(heard, text);
      },
      seconds(30));
}

// Counts the modal boxes the code under test would show, and closes each at once.
class BoxCounter : public wxModalDialogHook {
 public:
  BoxCounter() { Register(); }
  ~BoxCounter() override { Unregister(); }
  int shown = 0;

 protected:
  int Enter(wxDialog*) override {
    ++shown;
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

class YouTubePlaybackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    InitTranslations();
    folder_ = test::MakeTempDir("youtube-playback");
    for (const auto& [name, seconds] : {std::pair{"long", "30"}, std::pair{"short", "2"}}) {
      const std::string wav = folder_ + "/" + name + ".wav";
      ASSERT_EQ(test::RunTool(
                    {"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", seconds, "sine", "440"}),
                0);
      // Its index first, so the stream plays from the first bytes.
      ASSERT_EQ(test::RunTool({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-movflags",
                               "+faststart", folder_ + "/" + name + ".m4a"}),
                0);
    }
  }
  static void TearDownTestSuite() { test::RemoveTree(folder_); }

  void SetUp() override {
    ASSERT_TRUE(IsVideoEngineAvailable()) << WideToUtf8(VideoLoadError());
    cacheHome_ =
        std::make_unique<test::ScopedEnv>("XDG_CACHE_HOME", (fake.Dir() + "/cache").c_str());
    frame_ = new wxFrame(nullptr, wxID_ANY, "Tallowbrook");
    g_mainWindow = frame_;
    g_videoHost = new wxWindow(frame_, wxID_ANY);
    frame_->Show();
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    for (const char* name : {"long", "short"}) {
      server_.Route(std::string("/") + name + ".m4a",
                    test::ServeBytes(test::ReadWholeFile(folder_ + "/" + name + ".m4a"),
                                     test::BytesOptions("audio/mp4")));
    }
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    fake.ServeStream(server_.Url("/long.m4a"));
    fake.DownloadAs(folder_ + "/long.m4a");
    fake.SetMode(test::FakeMode::kSlowDownload);
    InstallYouTubeItems();
    VideoMode = false;
    YTHybrid = true;
    RepeatMode = 0;
  }

  void TearDown() override {
    fake.Release();
    EXPECT_TRUE(test::WaitUntil(
        [] { return !IsCacheWorkRunning(kId) && !IsCacheWorkRunning(kOtherId); }, seconds(20)))
        << "a cache download still runs";
    EXPECT_TRUE(WaitForTasks(seconds(20))) << "a cache job's worker still runs";
    Stop();
    CloseCurrentAudio();
    VideoShutdown();  // the next test's engine runs that test's fake
    audio::FreeEngine();
    ReplacePlaylist({});
    InstallItemOpener(nullptr);
    g_videoHost = nullptr;
    g_mainWindow = nullptr;
    frame_->Destroy();
    ResetYtdlpWorkForTests();
  }

  // The video engine streams the video and its download waits, `seconds` in.
  void StreamFor(double seconds) {
    PlayYouTubeVideo(kId, "Streamed video");
    ASSERT_TRUE(
        RunLoopUntil([&] { return VideoGetPosition() > seconds; }, std::chrono::seconds(30)))
        << Seen();
    ASSERT_TRUE(IsVideoMode()) << Seen();
    ASSERT_TRUE(WaitingForCache(kId)) << Seen();
  }

  // Lets the download end, and runs the loop until its answer has been handled: a request of the
  // test's own is answered after the player's.
  void FinishDownload() {
    fake.Release();
    bool answered = false;
    RequestCachedAudio(
        kId, [](std::function<void()> task) { wxTheApp->CallAfter(std::move(task)); },
        [&](const CacheResult&) { answered = true; });
    ASSERT_TRUE(RunLoopUntil([&] { return answered; }, seconds(30)))
        << "no answer to the cache request; " << Seen();
  }

  static std::wstring File(const char* name) { return Utf8ToWide(folder_ + "/" + name); }

  void PutInCache(const char* id) {
    fs::copy_file(folder_ + "/long.m4a", CacheFolder() + "/yt-" + id + ".m4a");
  }

  static std::string folder_;
  test::FakeYtdlp fake;
  std::unique_ptr<test::ScopedEnv> cacheHome_;
  test::FixtureServer server_;
  wxFrame* frame_ = nullptr;
};
std::string YouTubePlaybackTest::folder_;

// The stream plays the watch address through the engine's hook while the cache downloads it.
TEST_F(YouTubePlaybackTest, StreamsTheWatchAddressWhileTheCacheDownloads) {
  SpokenTexts spoken;
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  EXPECT_TRUE(Said(spoken.Take(), "Streaming, effects will activate shortly"));
  EXPECT_EQ(PlaylistItems(), ItemList{Watch(kId)});
  const auto ranWith = [this](const char* arg) {
    for (const std::vector<std::string>& run : fake.Runs()) {
      const bool hasArg = std::find(run.begin(), run.end(), arg) != run.end();
      if (hasArg && run.back() == WatchUrl(kId)) return true;
    }
    return false;
  };
  EXPECT_TRUE(ranWith("-J")) << "the engine's hook";
  EXPECT_TRUE(test::WaitUntil([&] { return ranWith("--embed-chapters"); })) << "the cache download";
}

// The cached file goes on at the stream's position, playing or paused as the stream was.
TEST_F(YouTubePlaybackTest, CachedFileTakesOverAtThePositionAndPauseOfTheStream) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    if (paused) {
      // A fresh download: the first case left the video cached.
      ClearYouTubeCache();
      fake.Hold();
    }
    SpokenTexts spoken;
    ASSERT_NO_FATAL_FAILURE(StreamFor(2.0));
    if (paused) {
      Pause();
      ASSERT_TRUE(RunLoopUntil([] { return VideoIsPaused(); }, seconds(10))) << Seen();
    }
    const double streamAt = GetPlaybackPosition();
    ASSERT_NO_FATAL_FAILURE(FinishDownload());
    ASSERT_EQ(NowPlaying().mode, MediaMode::kAudio) << "the cached file did not take over";
    EXPECT_FALSE(WaitingForCache(kId));
    const double fileAt = GetPlaybackPosition();
    EXPECT_GE(fileAt, streamAt - 0.5);
    EXPECT_LE(fileAt, streamAt + (paused ? 0.5 : 10.0));
    EXPECT_EQ(audio::GetActiveState(PlayStream()),
              paused ? audio::ActiveState::Paused : audio::ActiveState::Playing);
    EXPECT_EQ(PlaylistItems(), ItemList{Watch(kId)});
    EXPECT_TRUE(Said(spoken.Take(), "Effects activated"));
    Stop();
  }
}

// Within its first second the stream has nothing to keep: the file starts from its beginning;
// with YTHybrid off nothing is said. The stream is paused there, so the hand-over finds it there.
TEST_F(YouTubePlaybackTest, EarlyHandOverStartsTheFileAtItsBeginningQuietly) {
  YTHybrid = false;
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  Pause();
  ASSERT_TRUE(RunLoopUntil([] { return VideoIsPaused(); }, seconds(10))) << Seen();
  const double streamAt = GetPlaybackPosition();
  if (streamAt > 1.0) GTEST_SKIP() << "the stream was past its first second when paused";
  SpokenTexts spoken;
  ASSERT_NO_FATAL_FAILURE(FinishDownload());
  ASSERT_EQ(NowPlaying().mode, MediaMode::kAudio) << "the cached file did not take over";
  EXPECT_LT(GetPlaybackPosition(), 0.25) << "the stream was at " << streamAt << " s";
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{});
}

// A stream that the engine loses while the cache downloads: "Downloading audio", and the cached
// file goes on from where the stream was (from its start when it never got going) once it
// comes; the loss is not said as a failure. Neither is the engine's own failure text.
TEST_F(YouTubePlaybackTest, LostStreamGoesOnFromTheCachedFile) {
  struct Case {
    const char* name;
    bool servedStream;  // false: the stream's address answers 404, the stream never starts
  };
  for (const Case c : {Case{"lost at 2 s", true}, Case{"never started", false}}) {
    SCOPED_TRACE(c.name);
    ClearYouTubeCache();
    fake.Hold();
    fake.ServeStream(server_.Url(c.servedStream ? "/long.m4a" : "/missing.m4a"));
    SpokenTexts spoken;
    std::vector<std::string> heard;
    double lostAt = 0;
    if (c.servedStream) {
      ASSERT_NO_FATAL_FAILURE(StreamFor(2.0));
      lostAt = GetPlaybackPosition();
      OnVideoLoadFailed(mpv::kErrorLoadingFailed);  // as the engine reports a stream it lost
    } else {
      PlayYouTubeVideo(kId, "Streamed video");
    }
    ASSERT_TRUE(HeardWhileRunning(spoken, heard, "Downloading audio"))
        << Seen() << "; heard " << testing::PrintToString(heard);
    EXPECT_TRUE(Said(heard, "Streaming, effects will activate shortly"));
    EXPECT_EQ(NowPlaying().mode, MediaMode::kNone) << Seen();
    EXPECT_TRUE(WaitingForCache(kId));
    ASSERT_NO_FATAL_FAILURE(FinishDownload());
    ASSERT_EQ(NowPlaying().mode, MediaMode::kAudio) << "the cached file is not heard";
    EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
    const double at = GetPlaybackPosition();
    EXPECT_GE(at, lostAt > 1.0 ? lostAt - 0.5 : 0.0);
    EXPECT_LE(at, (lostAt > 1.0 ? lostAt : 0.0) + 2.0);
    for (std::string& line : spoken.Take()) heard.push_back(std::move(line));
    EXPECT_TRUE(Said(heard, "Playing"));
    for (const std::string& line : heard) {
      EXPECT_EQ(line.find("Cannot play"), std::string::npos) << line;
    }
    Stop();
  }
}

// Stop while the lost stream waits for its copy: "Stopped", and the copy that comes later does
// not start.
TEST_F(YouTubePlaybackTest, StopWhileALostStreamWaitsKeepsThePlayerStopped) {
  fake.ServeStream(server_.Url("/missing.m4a"));
  SpokenTexts spoken;
  std::vector<std::string> heard;
  PlayYouTubeVideo(kId, "Streamed video");
  ASSERT_TRUE(HeardWhileRunning(spoken, heard, "Downloading audio")) << Seen();
  Stop();
  for (std::string& line : spoken.Take()) heard.push_back(std::move(line));
  EXPECT_TRUE(Said(heard, "Stopped")) << testing::PrintToString(heard);
  ASSERT_NO_FATAL_FAILURE(FinishDownload());
  EXPECT_EQ(NowPlaying().mode, MediaMode::kNone) << Seen();
  EXPECT_FALSE(Said(spoken.Take(), "Playing"));
  // Play opens the video again, from the cache now.
  Play();
  EXPECT_EQ(NowPlaying().mode, MediaMode::kAudio);
}

// When the stream is lost and the download fails too, the video is said to fail.
TEST_F(YouTubePlaybackTest, LostStreamAndFailedDownloadAreSaid) {
  fake.ServeStream(server_.Url("/missing.m4a"));
  fake.SetMode(test::FakeMode::kSlowFail);
  SpokenTexts spoken;
  std::vector<std::string> heard;
  PlayYouTubeVideo(kId, "Streamed video");
  ASSERT_TRUE(HeardWhileRunning(spoken, heard, "Downloading audio")) << Seen();
  fake.Release();
  ASSERT_TRUE(HeardWhileRunning(
      spoken, heard, "Failed to play this video: The YouTube extractor reported an error"))
      << Seen() << "; heard " << testing::PrintToString(heard);
  EXPECT_FALSE(WaitingForCache(kId));
  EXPECT_EQ(NowPlaying().mode, MediaMode::kNone);
}

// A cached file that does not open: no box, the streaming road as if nothing were cached, and the
// damaged file gone, so the download fills the cache again and takes over.
TEST_F(YouTubePlaybackTest, DamagedCachedFileIsReplacedWithoutABox) {
  const std::string damaged = CacheFolder() + "/yt-" + kId + ".m4a";
  test::WriteWholeFile(damaged, "not audio at all");
  WriteCacheMarker(kId);
  BoxCounter boxes;
  SpokenTexts spoken;
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  const std::vector<std::string> heard = spoken.Take();
  EXPECT_TRUE(Said(heard, "Streaming, effects will activate shortly"));
  EXPECT_FALSE(Said(heard, "Playing from cache"));
  EXPECT_EQ(boxes.shown, 0);
  EXPECT_FALSE(fs::exists(damaged)) << "the damaged file stayed";
  EXPECT_FALSE(fs::exists(CacheMarkerPath(kId)));
  ASSERT_NO_FATAL_FAILURE(FinishDownload());
  ASSERT_EQ(NowPlaying().mode, MediaMode::kAudio) << "the new download did not take over";
  EXPECT_EQ(test::ReadWholeFile(FindCachedAudio(kId)), test::ReadWholeFile(folder_ + "/long.m4a"));
  EXPECT_EQ(boxes.shown, 0);
}

// A cache answer that comes once the stream is no longer what plays changes nothing.
struct LateCase {
  const char* name;
  std::function<void(YouTubePlaybackTest&)> leave;
  MediaMode mediaMode;  // what plays afterwards
  std::function<std::wstring()> item;
};

void PrintTo(const LateCase& late, std::ostream* out) { *out << late.name; }

class LateCacheTest : public YouTubePlaybackTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateCacheTest, IsIgnored) {
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  ASSERT_NO_FATAL_FAILURE(GetParam().leave(*this));
  SpokenTexts spoken;
  ASSERT_NO_FATAL_FAILURE(FinishDownload());
  EXPECT_EQ(NowPlaying().mode, GetParam().mediaMode);
  ASSERT_TRUE(CurrentItem());
  EXPECT_EQ(*CurrentItem(), GetParam().item());
  EXPECT_FALSE(Said(spoken.Take(), "Effects activated"));
  EXPECT_FALSE(WaitingForCache(kId));
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheStream, LateCacheTest,
    ::testing::Values(
        LateCase{"Stop", [](YouTubePlaybackTest&) { Stop(); }, MediaMode::kNone,
                 [] { return Watch(kId); }},
        LateCase{"AnotherFile",
                 [](YouTubePlaybackTest&) {
                   ReplacePlaylist({YouTubePlaybackTest::File("short.m4a")}, 0);
                   PlayIndex(0, true);
                 },
                 MediaMode::kAudio, [] { return YouTubePlaybackTest::File("short.m4a"); }},
        LateCase{"AnotherVideo",
                 [](YouTubePlaybackTest& t) {
                   t.PutInCache(kOtherId);
                   PlayYouTubeVideo(kOtherId, "");
                 },
                 MediaMode::kAudio, [] { return Watch(kOtherId); }},
        LateCase{"StreamEnded",
                 [](YouTubePlaybackTest& t) {
                   t.fake.ServeStream(t.server_.Url("/short.m4a"));
                   Stop();
                   Play();  // opens the item again, now the short stream
                   ASSERT_TRUE(RunLoopUntil([] { return VideoState().ended; }, seconds(30)))
                       << Seen();
                 },
                 MediaMode::kVideo, [] { return Watch(kId); }}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// After Stop, Play opens the YouTube item again: streamed while it is not cached, from the cache
// once it is.
TEST_F(YouTubePlaybackTest, PlayAfterStopStartsTheVideoAgain) {
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  Stop();
  SpokenTexts spoken;
  Play();
  ASSERT_TRUE(RunLoopUntil([] { return IsVideoMode() && VideoGetPosition() > 0.5; }, seconds(30)))
      << Seen();
  EXPECT_TRUE(Said(spoken.Take(), "Streaming, effects will activate shortly"));
  EXPECT_TRUE(WaitingForCache(kId));
  Stop();
  ASSERT_NO_FATAL_FAILURE(FinishDownload());
  ASSERT_FALSE(FindCachedAudio(kId).empty());
  Play();
  EXPECT_EQ(NowPlaying().mode, MediaMode::kAudio);
  EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
  EXPECT_TRUE(Said(spoken.Take(), "Playing from cache"));
  EXPECT_EQ(PlaylistItems(), ItemList{Watch(kId)});
}

// A result played over the user's playlist joins it after the current item, named by the
// search's title, and the keys go on through the user's list around it.
TEST_F(YouTubePlaybackTest, ResultJoinsThePlaylistAfterTheCurrentItem) {
  PutInCache(kId);
  const ItemList mine = {File("long.wav"), File("short.wav"), File("short.m4a")};
  ReplacePlaylist(mine, 0);
  PlayIndex(0, true);
  const std::string title = "Caf\u00e9 \u00ablive\u00bb \u65e5\u672c";
  PlayYouTubeVideo(kId, title);
  const ItemList four = {mine[0], Watch(kId), mine[1], mine[2]};
  EXPECT_EQ(PlaylistItems(), four);
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_EQ(NowPlaying().mode, MediaMode::kAudio) << "not played from the cache";
  EXPECT_EQ(WideToUtf8(PlaylistLine(1, Watch(kId))), "2. " + title);
  EXPECT_EQ(WideToUtf8(ItemShownName(Watch(kId))), title);

  // The same video again while it is current plays it in its place.
  PlayYouTubeVideo(kId, title);
  EXPECT_EQ(PlaylistItems(), four);
  NextTrack(true);
  EXPECT_EQ(CurrentIndex(), 2);
  PreviousTrack();
  EXPECT_EQ(CurrentIndex(), 1);
  PreviousTrack();
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(PlaylistItems(), four);
}

// The updater may put another yt-dlp in place while the engine runs: the next address the engine
// loads runs the one located now.
TEST_F(YouTubePlaybackTest, EngineRunsTheYtdlpLocatedNow) {
  const auto hookRuns = [this] {
    int runs = 0;
    for (const std::vector<std::string>& run : fake.Runs()) {
      runs += std::find(run.begin(), run.end(), "-J") != run.end();
    }
    return runs;
  };
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  Stop();
  const std::string moved = fake.Dir() + "/data/Tallowbrook/yt-dlp";
  fs::create_directories(fs::path(moved).parent_path());
  fs::rename(fake.ExeFolder() + "/yt-dlp", moved);
  {
    std::lock_guard hold(g_ytdlpPathLock);
    g_ytdlpPath = PathToWide(moved);
  }
  const int before = hookRuns();
  ASSERT_NO_FATAL_FAILURE(StreamFor(0.5));
  EXPECT_GT(hookRuns(), before);
}

// In video mode the engine plays the video itself, and the cache is neither read nor written.
TEST_F(YouTubePlaybackTest, VideoModePlaysThroughTheEngineWithoutTheCache) {
  VideoMode = true;
  PutInCache(kId);
  SpokenTexts spoken;
  PlayYouTubeVideo(kId, "Streamed video");
  EXPECT_TRUE(Said(spoken.Take(), "Playing video"));
  ASSERT_TRUE(RunLoopUntil([] { return IsVideoMode() && VideoGetPosition() > 0.5; }, seconds(30)))
      << Seen();
  EXPECT_FALSE(WaitingForCache(kId));
  for (const std::vector<std::string>& run : fake.Runs()) {
    EXPECT_NE(std::find(run.begin(), run.end(), "-J"), run.end())
        << "a run that was not the hook's";
  }
}

// The video's sound never goes through SDL's audio, which the audio engine owns: an engine opened
// on an SDL device while a video plays goes on playing once the video's engine has closed.
TEST_F(YouTubePlaybackTest, AudioEngineOnSdlOutlivesTheVideoEngine) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  VideoMode = true;
  PutInCache(kId);
  PlayYouTubeVideo(kId, "Streamed video");
  ASSERT_TRUE(RunLoopUntil([] { return IsVideoMode() && VideoGetPosition() > 0.5; }, seconds(30)))
      << Seen();
  ASSERT_TRUE(audio::FreeEngine());
  ASSERT_TRUE(audio::InitEngine(-1, 44100)) << "SDL's default device: error "
                                            << static_cast<int>(audio::LastError());
  Stop();
  VideoShutdown();
  const audio::Handle stream = audio::CreateFileStream(folder_ + "/long.wav", 0);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(audio::Play(stream, false)) << "error " << static_cast<int>(audio::LastError());
  const auto heardAt = [&] { return audio::BytesToSeconds(stream, audio::GetPosition(stream)); };
  EXPECT_TRUE(test::WaitUntil([&] { return heardAt() > 1.0; }, seconds(20)))
      << "the stream stayed at " << heardAt() << " s";
  audio::FreeStream(stream);
}

}  // namespace
}  // namespace tb::youtube
