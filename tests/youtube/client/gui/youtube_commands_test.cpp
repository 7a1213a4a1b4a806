// The Help menu's YouTube commands with the fake yt-dlp: what the self-test shows for a yt-dlp
// that works, fails or is missing, and the cache clearing after its question.
#include "youtube/client/youtube_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "dialog_driver.h"
#include "fake_ytdlp.h"
#include "playback/video/video_engine.h"
#include "test_support.h"
#include "youtube/ytdlp/audio_cache.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::MessageBoxCatcher;
using test::RunLoopUntil;

// Each test gets its own fake yt-dlp, and XDG_CACHE_HOME points into the fake's folder, so the
// cache these commands measure and clear lies inside the fake's folder.
class YouTubeCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    cacheHome_ = std::make_unique<test::ScopedEnv>("XDG_CACHE_HOME", (fake.Dir() + "/cache").c_str());
  }
  // The session's end: the commands' yt-dlp runs are cancelled and their workers joined.
  void TearDown() override {
    // The yt-dlp runs are ended first and the workers waited for next. The shared run state is
    // reset only after both waits, so the next test starts with none left over.
    EXPECT_TRUE(EndYtdlpWork(seconds(10))) << "a yt-dlp run still runs";
    EXPECT_TRUE(WaitForTasks(seconds(10))) << "a worker still runs";
    ResetYtdlpWorkForTests();
  }

  // The boxes shown once `count` have been.
  static std::vector<std::string> Boxes(MessageBoxCatcher& catcher, size_t count) {
    // Texts are drained from the catcher on every loop turn, so boxes that appear across several
    // turns add up. The wait ends at count boxes or after 20 s, and whatever was shown is returned
    // either way, so a shortfall shows in the caller's EXPECT_EQ.
    std::vector<std::string> shown;
    RunLoopUntil([&] {
      for (std::string& text : catcher.Take()) shown.push_back(std::move(text));
      return shown.size() >= count;
    }, seconds(20));
    return shown;
  }

  test::FakeYtdlp fake;
  std::unique_ptr<test::ScopedEnv> cacheHome_;
};

TEST_F(YouTubeCommandsTest, SelfTestShowsTheVersionOrWhyYtdlpDoesNotRun) {
  const std::string working =
      "The YouTube extractor is working.\n\nVersion: 2026.01.01\nVideo engine: " +
      std::string(IsVideoEngineAvailable() ? "available" : "not available") +
      "\n\nIf a YouTube video still fails, check the log file at:\n" + WideToUtf8(GetLogFilePath());
  struct Case {
    test::FakeMode mode;
    bool removed;
    std::string shown;
  };
  // The cases share one fake and run in order. The third removes the executable and nothing puts
  // it back, so it has to stay last.
  const std::vector<Case> cases = {
      {test::FakeMode::kDownload, false, working},  // with no -o it prints its version
      {test::FakeMode::kFail, false,
       "The YouTube extractor was found but failed to run. Please reinstall Tallowbrook."},
      {test::FakeMode::kDownload, true,
       "The YouTube extractor was not found. Please reinstall Tallowbrook."},
  };
  for (const Case& c : cases) {
    fake.SetMode(c.mode);
    if (c.removed) fs::remove(fake.ExeFolder() + "/yt-dlp");
    MessageBoxCatcher catcher;
    TestYouTubePlayback();
    EXPECT_EQ(Boxes(catcher, 1), std::vector<std::string>{c.shown});
  }
  // Only two runs are recorded, because with yt-dlp missing no process starts. The first run, the
  // working case, asked only for the version.
  ASSERT_EQ(fake.Runs().size(), 2u);
  EXPECT_EQ(fake.Runs()[0], (std::vector<std::string>{"--ignore-config", "--version"}));
}

TEST_F(YouTubeCommandsTest, ClearingAsksWithTheSizeAndSaysHowManyFilesWent) {
  const std::string folder = CacheFolder();
  // 1572864 bytes is 1.5 × 1048576, which the question shows as "1.5 MB". The empty .v2 file
  // counts as a cached file too, so two files go; notes.txt is not named like them and stays.
  test::WriteWholeFile(folder + "/yt-aaaaaaaaaaa.m4a", std::string(1572864, 'x'));
  test::WriteWholeFile(folder + "/yt-aaaaaaaaaaa.v2", "");
  test::WriteWholeFile(folder + "/notes.txt", "not the cache's");
  const std::string question = "Clear all cached YouTube audio?\n\n1.5 MB";
  {
    // Answering No must leave every file in place; the next part then answers Yes on the same
    // files.
    MessageBoxCatcher no(wxID_NO);
    ConfirmAndClearYouTubeCache(nullptr);
    EXPECT_EQ(Boxes(no, 1), std::vector<std::string>{question});
    EXPECT_TRUE(fs::exists(folder + "/yt-aaaaaaaaaaa.m4a"));
  }
  MessageBoxCatcher yes(wxID_YES);
  ConfirmAndClearYouTubeCache(nullptr);
  // After Yes, a second box reports the count of files removed.
  EXPECT_EQ(Boxes(yes, 2), (std::vector<std::string>{question, "Removed 2 cached files."}));
  EXPECT_FALSE(fs::exists(folder + "/yt-aaaaaaaaaaa.m4a"));
  EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
}

}  // namespace
}  // namespace tb::youtube
