// The shell's episode downloads across a killed run: a program killed while a server holds its
// download part-way leaves nothing at the final name, and the next start removes its .part (and
// no other program's); a shut-down in order cancels and joins within its bound.
#include "app/shell/podcast_downloads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "app/text_utils.h"
#include "fixture_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PodcastDownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = std::make_shared<tb::test::Gate>();
    tb::test::BytesOptions held("audio/mpeg");
    held.gate = gate_;
    held.pauseAfter = 4096;
    server_.Route("/held/", tb::test::ServeBytes(std::string(100000, 'h'), held));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    dir_ = tb::test::MakeTempDir("shell-downloads");
    fs::create_directories(dir_ + "/program");
    fs::create_directories(dir_ + "/Downloads/Feed");
    OverrideExeFolder(Utf8ToWide(dir_ + "/program"));  // a portable copy: its data beside it
  }
  void TearDown() override {
    gate_->Open();
    StopPodcastDownloads();
    OverrideExeFolder(L"");
    tb::test::RemoveTree(dir_);
  }
  // The journals in the data folder.
  int Journals() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(PodcastDownloadsJournalFolder())) {
      n += entry.path().extension() == ".journal";
    }
    return n;
  }
  bool WaitFile(const std::string& path) {
    return tb::test::WaitUntil([&] { return fs::exists(path); }, 10s);
  }

  std::shared_ptr<tb::test::Gate> gate_;
  tb::test::FixtureServer server_;
  std::string dir_;
};

TEST_F(PodcastDownloadsTest, TheNextStartRemovesWhatAKilledRunLeft) {
  const std::string episode = dir_ + "/Downloads/Feed/Episode 1.mp3";
  const std::string foreign = dir_ + "/Downloads/Feed/browser download.mp3.part";
  std::ofstream(foreign) << "another program's";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StartPodcastDownloads();
    PodcastDownloads().Enqueue({{server_.Url("/held/1.mp3"), episode}});
    pause();
    _exit(0);
  }
  const bool began = WaitFile(episode + ".part") &&
                     tb::test::WaitUntil([&] { return fs::file_size(episode + ".part") >= 4096; }, 10s);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(began) << "the download of the killed run never began";
  EXPECT_FALSE(fs::exists(episode)) << "nothing at the final name";
  EXPECT_EQ(Journals(), 1);

  StartPodcastDownloads();
  EXPECT_FALSE(fs::exists(episode + ".part")) << "the next start removes it";
  EXPECT_FALSE(fs::exists(episode));
  EXPECT_TRUE(fs::exists(foreign)) << "another program's .part stays";
  EXPECT_EQ(Journals(), 1) << "only the journal of this start, now running";
}

TEST_F(PodcastDownloadsTest, TheShutDownCancelsAndLeavesNothing) {
  const std::string episode = dir_ + "/Downloads/Feed/Episode 2.mp3";
  StartPodcastDownloads();
  PodcastDownloads().Enqueue({{server_.Url("/held/2.mp3"), episode}});
  ASSERT_TRUE(WaitFile(episode + ".part"));
  StopPodcastDownloads();  // the worker ended within the bound: it removed its .part itself
  EXPECT_FALSE(fs::exists(episode));
  EXPECT_FALSE(fs::exists(episode + ".part"));
  EXPECT_EQ(Journals(), 0) << "an end in order leaves no journal";
}

}  // namespace
