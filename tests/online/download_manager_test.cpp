// The download queue against a fixture server: three at once, the rest in order as each ends; a
// URL or a path already queued or present is dropped; one summary when a batch ends; two
// episodes with one title never stand for each other; cancelling at exit joins every worker.
#include "online/download_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture_server.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace tb::online {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = std::make_shared<test::Gate>();
    test::BytesOptions held("audio/mpeg");
    held.gate = gate_;
    held.pauseAfter = 100;
    server_.Route("/held/", test::ServeBytes(std::string(1000, 'h'), held));
    server_.Route("/ok/", test::ServeBytes(std::string(1000, 'o'), test::BytesOptions("audio/mpeg")));
    server_.Route("/missing.mp3", test::ServeStatus(404, "<html>gone</html>"));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    dir_ = test::MakeTempDir("queue");
    limits_.connectTimeoutMs = 2000;
    limits_.stallTimeoutMs = 5000;
  }
  void TearDown() override {
    gate_->Open();
    test::RemoveTree(dir_);
  }

  EpisodeJob Job(const std::string& route, const std::string& name) {
    return {server_.Url(route), dir_ + "/" + name};
  }
  std::unique_ptr<DownloadManager> Manager() {
    return std::make_unique<DownloadManager>(
        tasks_.Poster(), [this](const std::wstring& text) { spoken_.push_back(text); }, limits_);
  }
  // Requests the server has seen for paths under `prefix`.
  size_t Seen(const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.path.starts_with(prefix);
    return n;
  }
  bool WaitSeen(const std::string& prefix, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Seen(prefix) < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return Seen(prefix) == count;
  }

  std::shared_ptr<test::Gate> gate_;
  test::FixtureServer server_;
  test::PostedTasks tasks_;
  std::vector<std::wstring> spoken_;
  std::string dir_;
  DownloadLimits limits_;
};

TEST_F(DownloadManagerTest, ThreeRunAtOnceAndTheRestFollowInOrder) {
  auto manager = Manager();
  std::vector<EpisodeJob> jobs;
  for (int i = 0; i < 5; ++i) jobs.push_back(Job("/held/" + std::to_string(i), std::to_string(i) + ".mp3"));
  EXPECT_EQ(manager->Enqueue(jobs), 5);
  EXPECT_EQ(manager->Running(), 3);
  EXPECT_EQ(manager->Waiting(), 2);
  ASSERT_TRUE(WaitSeen("/held/", 3)) << "saw " << Seen("/held/");
  std::this_thread::sleep_for(200ms);  // a fourth request would have come by now
  EXPECT_EQ(Seen("/held/"), 3u);
  gate_->Open();
  ASSERT_TRUE(tasks_.RunUntil([&] { return !spoken_.empty(); }, 10s))
      << manager->Running() << " running, " << manager->Waiting() << " waiting";
  EXPECT_EQ(spoken_, std::vector<std::wstring>{L"5 downloads complete"});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::file_size(dir_ + "/" + std::to_string(i) + ".mp3"), 1000u);
}

TEST_F(DownloadManagerTest, DuplicatesAreDroppedAndOneTitleTwoEpisodesBothDownload) {
  auto manager = Manager();
  std::ofstream(dir_ + "/present.mp3") << "x";
  const std::vector<EpisodeJob> jobs = {
      Job("/held/a", "a.mp3"),
      Job("/held/a", "a (2).mp3"),   // the same URL again
      Job("/held/b", "a.mp3"),       // another URL to a path already taken
      Job("/held/c", "present.mp3"),  // a file already there
      // Two episodes titled alike are told apart by the planner's numbering: both are fetched.
      Job("/held/d", "Same title.mp3"),
      Job("/held/e", "Same title (2).mp3"),
  };
  EXPECT_EQ(manager->Enqueue(jobs), 3);
  EXPECT_EQ(manager->Enqueue({Job("/held/a", "again.mp3")}), 0);
  gate_->Open();
  EXPECT_TRUE(tasks_.RunUntil([&] { return manager->Running() == 0; }, 10s));
  EXPECT_TRUE(spoken_.empty()) << "the empty batch reset the counters: no summary";
  EXPECT_TRUE(fs::exists(dir_ + "/Same title.mp3"));
  EXPECT_TRUE(fs::exists(dir_ + "/Same title (2).mp3"));
}

TEST_F(DownloadManagerTest, SummariesSayWhatEnded) {
  auto manager = Manager();
  manager->Enqueue({Job("/missing.mp3", "m.mp3")});
  ASSERT_TRUE(tasks_.RunUntil([&] { return spoken_.size() == 1; }, 10s));
  manager->Enqueue({Job("/ok/1", "1.mp3")});
  ASSERT_TRUE(tasks_.RunUntil([&] { return spoken_.size() == 2; }, 10s));
  manager->Enqueue({Job("/ok/2", "2.mp3"), Job("/missing.mp3", "m2.mp3"), Job("/ok/3", "3.mp3")});
  ASSERT_TRUE(tasks_.RunUntil([&] { return spoken_.size() == 3; }, 10s));
  EXPECT_EQ(spoken_, (std::vector<std::wstring>{L"Download failed", L"Download complete",
                                                 L"2 complete, 1 failed"}));
  EXPECT_FALSE(fs::exists(dir_ + "/m.mp3"));
}

TEST_F(DownloadManagerTest, ExitCancelsAndJoinsEveryWorker) {
  auto manager = Manager();
  std::vector<EpisodeJob> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(Job("/held/" + std::to_string(i), std::to_string(i) + ".mp3"));
  manager->Enqueue(jobs);
  ASSERT_TRUE(WaitSeen("/held/", 3));
  EXPECT_TRUE(manager->CancelAll(5s));
  EXPECT_EQ(manager->Running(), 0);
  EXPECT_EQ(manager->Waiting(), 0);
  manager.reset();
  tasks_.RunUntil([] { return false; }, 100ms);  // late reports find no manager and do nothing
  EXPECT_TRUE(spoken_.empty());
  EXPECT_TRUE(fs::is_empty(dir_)) << "no file and no .part is left";
}

// The process killed part-way: nothing at the final names; the next start removes the .part files
// its journal names, and neither another program's .part beside them nor those of a manager alive.
TEST_F(DownloadManagerTest, PartsOfAKilledRunGoAtTheNextStart) {
  const std::string journals = dir_ + "/journals";
  fs::create_directory(journals);
  fs::create_directory(dir_ + "/Feed");
  std::ofstream(dir_ + "/Feed/browser.mp3.part") << "another program's download";
  const auto journalCount = [&] {
    return std::distance(fs::directory_iterator(journals), fs::directory_iterator());
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DownloadManager manager([](std::function<void()>) {}, [](const std::wstring&) {}, limits_, 3,
                            journals);
    manager.Enqueue({Job("/held/1", "Feed/one.mp3"), Job("/held/2", "Feed/two.mp3")});
    pause();
    _exit(0);
  }
  // Another instance, alive meanwhile, with a download of its own under way.
  auto alive = std::make_unique<DownloadManager>(tasks_.Poster(), [](const std::wstring&) {},
                                                 limits_, 3, journals);
  alive->Enqueue({Job("/held/3", "Feed/three.mp3")});
  const bool began = WaitSeen("/held/", 3);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(began) << "the downloads never began";
  EXPECT_FALSE(fs::exists(dir_ + "/Feed/one.mp3"));
  EXPECT_FALSE(fs::exists(dir_ + "/Feed/two.mp3"));
  EXPECT_EQ(journalCount(), 2);
  EXPECT_EQ(RemoveLeftoverParts(journals), 2);
  EXPECT_FALSE(fs::exists(dir_ + "/Feed/one.mp3.part"));
  EXPECT_FALSE(fs::exists(dir_ + "/Feed/two.mp3.part"));
  EXPECT_TRUE(fs::exists(dir_ + "/Feed/three.mp3.part")) << "the living instance's download stays";
  EXPECT_TRUE(fs::exists(dir_ + "/Feed/browser.mp3.part"));
  EXPECT_EQ(journalCount(), 1);

  // A run that ends in order leaves no journal behind.
  gate_->Open();
  ASSERT_TRUE(tasks_.RunUntil([&] { return alive->Running() == 0; }, 10s));
  EXPECT_TRUE(fs::exists(dir_ + "/Feed/three.mp3"));
  alive.reset();
  EXPECT_EQ(journalCount(), 0);
}

}  // namespace
}  // namespace tb::online
