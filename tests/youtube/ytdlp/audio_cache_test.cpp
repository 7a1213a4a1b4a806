// The audio cache against the fake yt-dlp: one download per id however many ask, only finished
// files in the cache, the trim by whole videos, the refresh swap and the sweep of leftovers.
#include "youtube/ytdlp/audio_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/task_runner.h"
#include "fake_ytdlp.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace tb::youtube {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kId[] = "dQw4w9WgXcQ";

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cacheHome_ = std::make_unique<test::ScopedEnv>("XDG_CACHE_HOME", (fake.Dir() + "/cache").c_str());
    folder = fake.Dir() + "/cache/Tallowbrook";
  }
  void TearDown() override {
    fake.Release();  // a slow download a failed test left waiting
    // Every job's worker is joined before the next test, as at the end of a session.
    EXPECT_TRUE(WaitForTasks(seconds(20))) << "a cache job still runs";
    ResetYtdlpWorkForTests();
    ResetTasksForTests();
  }
  // A cache file of `bytes` bytes last written `age` seconds ago.
  void Put(const std::string& name, size_t bytes, int age) {
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    test::WriteWholeFile(path, std::string(bytes, 'x'));
    fs::last_write_time(path, fs::file_time_type::clock::now() - seconds(age));
  }
  bool Has(const std::string& name) const { return fs::exists(folder + "/" + name); }
  size_t PartialEntries() const {
    std::error_code error;
    size_t n = 0;
    for (fs::directory_iterator it(folder + "/partial", error), end; !error && it != end;
         it.increment(error)) {
      ++n;
    }
    return n;
  }
  CacheResult Request(const std::string& id) {
    CacheResult got;
    bool answered = false;
    RequestCachedAudio(id, posted.Poster(), [&](const CacheResult& r) {
      got = r;
      answered = true;
    });
    EXPECT_TRUE(posted.RunUntil([&] { return answered; }, seconds(20))) << "no answer for " << id;
    return got;
  }

  test::FakeYtdlp fake;
  test::PostedTasks posted;
  std::unique_ptr<test::ScopedEnv> cacheHome_;
  std::string folder;
};

TEST_F(CacheTest, DownloadsOnceThenServesTheFile) {
  fake.SetMode(test::FakeMode::kDownload);
  const CacheResult first = Request(kId);
  ASSERT_TRUE(first.Ok()) << first.run.errorTail;
  EXPECT_EQ(first.path, folder + "/yt-dQw4w9WgXcQ.m4a");
  EXPECT_EQ(test::ReadWholeFile(first.path), "audio of https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  EXPECT_TRUE(Has("yt-dQw4w9WgXcQ.v2"));
  ASSERT_EQ(fake.Runs().size(), 1u);
  // yt-dlp wrote into a folder of the run's own, emptied afterwards.
  const std::vector<std::string> args = fake.Runs()[0];
  const auto o = std::find(args.begin(), args.end(), "-o");
  ASSERT_NE(o, args.end());
  EXPECT_EQ(o[1].rfind(folder + "/partial/", 0), 0u) << o[1];
  EXPECT_EQ(PartialEntries(), 0u);

  const CacheResult again = Request(kId);
  EXPECT_TRUE(again.Ok());
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(fake.Runs().size(), 1u);
  EXPECT_EQ(FindCachedAudio(kId), first.path);
}

TEST_F(CacheTest, FailuresAreReportedAndLeaveNothing) {
  fake.SetMode(test::FakeMode::kFail);
  const CacheResult failed = Request(kId);
  EXPECT_EQ(failed.error, CacheError::kRunFailed);
  EXPECT_EQ(failed.run.status, YtdlpStatus::kFailed);
  EXPECT_NE(failed.run.errorTail.find("Video unavailable"), std::string::npos);
  EXPECT_EQ(GetCacheSize(), 0u);
  EXPECT_EQ(PartialEntries(), 0u);

  fake.SetMode(test::FakeMode::kJsonLines);  // succeeds but writes no file
  EXPECT_EQ(Request(kId).error, CacheError::kNoFile);

  EXPECT_EQ(Request("../../x").error, CacheError::kBadId);
  EXPECT_EQ(Request("dQw4w9WgXc%").error, CacheError::kBadId);
  EXPECT_EQ(fake.Runs().size(), 2u);
}

TEST_F(CacheTest, RequestsShareADownloadThatIsNeverCountedNorTrimmedWhileItRuns) {
  fake.SetMode(test::FakeMode::kSlowDownload);
  Put("yt-dQw4w9WgXcQ.v2", 0, 9000);         // a marker whose audio is gone: fetched again
  Put("yt-aaaaaaaaaaa.m4a", 3 << 20, 5000);  // another video, over the limit on its own
  std::vector<CacheResult> answers;
  for (int i = 0; i < 2; ++i) {
    RequestCachedAudio(kId, posted.Poster(), [&](const CacheResult& r) { answers.push_back(r); });
  }
  ASSERT_TRUE(test::WaitUntil([&] { return fake.Runs().size() == 1 && PartialEntries() == 1; }));
  EXPECT_TRUE(IsCacheWorkRunning(kId));
  EXPECT_EQ(FindCachedAudio(kId), "");
  EXPECT_EQ(GetCacheSize(), uint64_t(3) << 20);
  EXPECT_EQ(EnforceCacheLimit(1), 1);  // the other video goes, the downloading one keeps its marker
  EXPECT_TRUE(Has("yt-dQw4w9WgXcQ.v2"));
  EXPECT_FALSE(Has("yt-aaaaaaaaaaa.m4a"));
  EXPECT_EQ(ClearYouTubeCache().removed, 1);  // the marker; the running download is not in the cache yet
  EXPECT_EQ(answers.size(), 0u);

  fake.Release();
  ASSERT_TRUE(posted.RunUntil([&] { return answers.size() == 2; }, seconds(20)));
  for (const CacheResult& r : answers) {
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.path, folder + "/yt-dQw4w9WgXcQ.m4a");
  }
  EXPECT_EQ(fake.Runs().size(), 1u);
  EXPECT_TRUE(Has("yt-dQw4w9WgXcQ.v2"));
  EXPECT_FALSE(IsCacheWorkRunning(kId));
}

TEST_F(CacheTest, TrimRemovesWholeVideosOldestFirst) {
  Put("yt-aaaaaaaaaaa.m4a", 600000, 400);  // A: newest file 300 s old
  Put("yt-aaaaaaaaaaa.v2", 0, 300);
  Put("yt-bbbbbbbbbbb.m4a", 600000, 500);  // B: an older audio file, but its newest is 200 s old
  Put("yt-bbbbbbbbbbb.refresh.m4a", 300000, 200);
  Put("yt-ccccccccccc.mp3", 600000, 900);  // C: first to go
  Put("yt-ddddddddddd.webm", 1000000, 10);  // D: the newest
  Put("notes.txt", 5000000, 9999);          // not a cache file: never counted nor deleted
  fs::create_directories(folder + "/yt-folder.d");
  EXPECT_EQ(GetCacheSize(), 3100000u);
  EXPECT_EQ(EnforceCacheLimit(0), 0);
  EXPECT_EQ(EnforceCacheLimit(-5), 0);
  EXPECT_EQ(EnforceCacheLimit(3), 0);  // 3.1 MB fits under 3 MiB
  EXPECT_EQ(EnforceCacheLimit(2), 3);  // C, then A with its marker
  EXPECT_FALSE(Has("yt-ccccccccccc.mp3"));
  EXPECT_FALSE(Has("yt-aaaaaaaaaaa.m4a"));
  EXPECT_FALSE(Has("yt-aaaaaaaaaaa.v2"));
  EXPECT_TRUE(Has("yt-bbbbbbbbbbb.m4a"));
  EXPECT_EQ(GetCacheSize(), 1900000u);
  EXPECT_EQ(EnforceCacheLimit(1), 2);  // B, its two files together
  EXPECT_FALSE(Has("yt-bbbbbbbbbbb.m4a"));
  EXPECT_FALSE(Has("yt-bbbbbbbbbbb.refresh.m4a"));
  EXPECT_TRUE(Has("yt-ddddddddddd.webm"));
  EXPECT_TRUE(Has("notes.txt"));
  EXPECT_EQ(ClearYouTubeCache().removed, 1);
  EXPECT_TRUE(Has("notes.txt"));
  EXPECT_TRUE(fs::is_directory(folder + "/yt-folder.d"));
}

TEST_F(CacheTest, MissingFolderIsCreatedEmpty) {
  EXPECT_EQ(GetCacheSize(), 0u);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ClearYouTubeCache().removed, 0);
}

// Files the user may not delete are counted as left, not as removed.
TEST_F(CacheTest, ClearCountsTheFilesItCouldNotRemove) {
  Put("yt-aaaaaaaaaaa.m4a", 10, 0);
  Put("yt-aaaaaaaaaaa.v2", 0, 0);
  for (const std::string& dir : {fake.Dir(), fake.Dir() + "/cache", folder}) chmod(dir.c_str(), 0755);
  const int outcome = test::RunUnprivileged([] {
    const CacheClearing cleared = ClearYouTubeCache();
    return cleared.removed * 16 + cleared.failed;
  });
  EXPECT_EQ(outcome, geteuid() == 0 ? 2 : 2 * 16) << "removed * 16 + failed";
  EXPECT_EQ(Has("yt-aaaaaaaaaaa.m4a"), geteuid() == 0);
}

TEST_F(CacheTest, LookupOrderAndRefreshSwap) {
  Put("yt-dQw4w9WgXcQ.webm", 10, 100);
  EXPECT_EQ(FindCachedAudio(kId), folder + "/yt-dQw4w9WgXcQ.webm");
  Put("yt-dQw4w9WgXcQ.mp3", 10, 100);
  EXPECT_EQ(FindCachedAudio(kId), folder + "/yt-dQw4w9WgXcQ.mp3");
  Put("yt-dQw4w9WgXcQ.refresh.webm", 10, 100);  // not a refresh extension
  Put("yt-dQw4w9WgXcQ.m4a.part", 10, 100);      // never cached audio
  EXPECT_EQ(FindCachedAudio(kId), folder + "/yt-dQw4w9WgXcQ.mp3");

  // Cached without chapters: the refresh downloads into the refresh name.
  fake.SetMode(test::FakeMode::kDownload);
  StartCacheRefresh(kId);
  ASSERT_TRUE(test::WaitUntil([&] { return Has("yt-dQw4w9WgXcQ.refresh.m4a"); }));
  ASSERT_TRUE(test::WaitUntil([] { return !IsCacheWorkRunning(kId); }));
  ASSERT_EQ(fake.Runs().size(), 1u);
  EXPECT_NE(std::find(fake.Runs()[0].begin(), fake.Runs()[0].end(), "--no-overwrites"),
            fake.Runs()[0].end());
  StartCacheRefresh(kId);  // a refresh file waits: nothing runs
  EXPECT_EQ(fake.Runs().size(), 1u);

  // The swap replaces the file that was found (.mp3) by the refresh's extension.
  FinishCacheRefresh(kId);
  EXPECT_EQ(FindCachedAudio(kId), folder + "/yt-dQw4w9WgXcQ.m4a");
  EXPECT_EQ(test::ReadWholeFile(folder + "/yt-dQw4w9WgXcQ.m4a"),
            "audio of https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  EXPECT_FALSE(Has("yt-dQw4w9WgXcQ.mp3"));
  EXPECT_FALSE(Has("yt-dQw4w9WgXcQ.refresh.m4a"));
  EXPECT_TRUE(Has("yt-dQw4w9WgXcQ.webm"));
  EXPECT_TRUE(Has("yt-dQw4w9WgXcQ.v2"));
  StartCacheRefresh(kId);  // marked: nothing runs
  EXPECT_EQ(fake.Runs().size(), 1u);
}

TEST_F(CacheTest, EndOfSessionAnswersTheWaitingRequestsAsCancelled) {
  fake.SetMode(test::FakeMode::kHang);
  std::vector<CacheResult> answers;
  for (int i = 0; i < 2; ++i) {
    RequestCachedAudio(kId, posted.Poster(), [&](const CacheResult& r) { answers.push_back(r); });
  }
  ASSERT_TRUE(test::WaitUntil([&] { return fake.HelperPid() != 0; }));
  // The session's end, in the program's order: the yt-dlp runs are cancelled, then every job joined.
  EXPECT_TRUE(EndYtdlpWork(seconds(5)));
  EXPECT_TRUE(EndTasks(seconds(5)));
  ASSERT_TRUE(posted.RunUntil([&] { return answers.size() == 2; }, seconds(5)));
  for (const CacheResult& r : answers) {
    EXPECT_EQ(r.error, CacheError::kRunFailed);
    EXPECT_EQ(r.run.status, YtdlpStatus::kCancelled);
  }
  EXPECT_EQ(PartialEntries(), 0u);
  // Later requests are answered at once, without a run.
  EXPECT_EQ(Request(kId).run.status, YtdlpStatus::kCancelled);
  EXPECT_EQ(fake.Runs().size(), 1u);
}

TEST_F(CacheTest, LeftoversOfEndedRunsAreSwept) {
  fs::create_directories(folder + "/partial/4194305-1-dQw4w9WgXcQ");  // above any pid
  test::WriteWholeFile(folder + "/partial/4194305-1-dQw4w9WgXcQ/yt-dQw4w9WgXcQ.m4a.part", "x");
  const std::string mine = folder + "/partial/" + std::to_string(getpid()) + "-77-dQw4w9WgXcQ";
  fs::create_directories(mine);
  CleanCacheLeftovers();
  EXPECT_FALSE(fs::exists(folder + "/partial/4194305-1-dQw4w9WgXcQ"));
  EXPECT_TRUE(fs::exists(mine));
}

}  // namespace
}  // namespace tb::youtube
