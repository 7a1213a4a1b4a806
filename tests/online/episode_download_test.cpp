// Episode downloads from a fixture server on 127.0.0.1: only a whole 2xx body reaches the final
// name; an error page, a body cut short, a stall, a cancel or a program killed part-way leave
// nothing there, and the .part a killed program left goes at the next sweep.
#include "online/episode_download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture_server.h"
#include "test_support.h"

namespace tb::online {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;

DownloadLimits Short() {
  DownloadLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.stallTimeoutMs = 1000;
  return limits;
}

test::HttpHandler CutBody(size_t declared, size_t sent) {
  return [=](const test::HttpRequest&, test::HttpConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) +
                "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    c.Send(std::string(sent, 'x'));
  };
}

// The size of the .part beside `path` once it holds at least `bytes`, or what it held after 10 s.
uintmax_t WaitPart(const std::string& path, uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code ec;
  uintmax_t size = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    size = fs::file_size(path + kPartSuffix, ec);
    if (ec) size = 0;
    if (size >= bytes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return size;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EpisodeDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = std::make_shared<test::Gate>();
    test::BytesOptions held("audio/mpeg");
    held.gate = gate_;
    held.pauseAfter = 4096;
    server_.Route("/episode.mp3", test::ServeBytes(kAudio, test::BytesOptions("audio/mpeg")));
    server_.Route("/unsized.mp3", test::ServeBytes(kAudio, test::BytesOptions("audio/mpeg", false)));
    server_.Route("/held.mp3", test::ServeBytes(kAudio, held));
    server_.Route("/missing.mp3", test::ServeStatus(404, "<html>Not Found</html>"));
    server_.Route("/cut.mp3", CutBody(kAudio.size(), 5000));
    server_.Route("/empty.mp3", test::ServeBytes("", test::BytesOptions("audio/mpeg")));
    server_.Route("/stall.mp3", test::Stall());
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    dir_ = test::MakeTempDir("episodes");
  }
  void TearDown() override {
    gate_->Open();
    test::RemoveTree(dir_);
  }

  bool Nothing(const std::string& path) {
    return !fs::exists(path) && !fs::exists(path + kPartSuffix);
  }

  const std::string kAudio = std::string(100000, 'a') + "end";
  std::shared_ptr<test::Gate> gate_;
  FixtureServer server_;
  std::string dir_;
};

TEST_F(EpisodeDownloadTest, OnlyAWholeAnswerIsKept) {
  struct Case {
    const char* route;
    DownloadOutcome outcome;
  } cases[] = {
      {"/episode.mp3", DownloadOutcome::Done},
      {"/unsized.mp3", DownloadOutcome::Done},
      {"/missing.mp3", DownloadOutcome::HttpStatus},
      {"/cut.mp3", DownloadOutcome::Incomplete},
      {"/empty.mp3", DownloadOutcome::Incomplete},
      {"/stall.mp3", DownloadOutcome::TimedOut},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + c.route;
    int64_t written = -1;
    EXPECT_EQ(DownloadEpisode(server_.Url(c.route), path, Short(), nullptr, &written), c.outcome)
        << c.route;
    EXPECT_FALSE(fs::exists(path + kPartSuffix)) << c.route;
    if (c.outcome == DownloadOutcome::Done) {
      EXPECT_EQ(ReadAll(path), kAudio) << c.route;
      EXPECT_EQ(written, static_cast<int64_t>(kAudio.size()));
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.route;
    }
  }
  EXPECT_EQ(DownloadEpisode("file:///etc/passwd", dir_ + "/p", Short(), nullptr),
            DownloadOutcome::BadUrl);
  EXPECT_EQ(DownloadEpisode(server_.Url("/episode.mp3"), dir_ + "/no/such/folder/x.mp3", Short(),
                            nullptr),
            DownloadOutcome::WriteFailed);
}

TEST_F(EpisodeDownloadTest, AnExistingFileIsNeverReplaced) {
  const std::string path = dir_ + "/kept.mp3";
  std::ofstream(path) << "mine";
  EXPECT_EQ(DownloadEpisode(server_.Url("/episode.mp3"), path, Short(), nullptr),
            DownloadOutcome::Exists);
  EXPECT_EQ(ReadAll(path), "mine");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(EpisodeDownloadTest, CancelPartWayLeavesNothing) {
  const std::string path = dir_ + "/held.mp3";
  std::atomic<bool> cancelled{false};
  DownloadOutcome outcome = DownloadOutcome::Done;
  std::thread worker([&] { outcome = DownloadEpisode(server_.Url("/held.mp3"), path, Short(), &cancelled); });
  // The .part holds the first bytes while the server waits at its gate.
  EXPECT_EQ(WaitPart(path, 4096), 4096u) << "the download never began";
  cancelled = true;
  worker.join();
  EXPECT_EQ(outcome, DownloadOutcome::Cancelled);
  EXPECT_TRUE(Nothing(path));
}

TEST_F(EpisodeDownloadTest, KilledProgramLeavesOnlyAPartThatTheNextStartRemoves) {
  const std::string feedFolder = dir_ + "/Feed";
  fs::create_directory(feedFolder);
  const std::string path = feedFolder + "/held.mp3";
  const std::string url = server_.Url("/held.mp3");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DownloadEpisode(url, path, Short(), nullptr);
    _exit(0);
  }
  const uintmax_t seen = WaitPart(path, 4096);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(seen, 4096u) << "the download in the child never began";
  EXPECT_FALSE(fs::exists(path));
  std::ofstream(dir_ + "/keep.mp3") << "x";
  std::ofstream(dir_ + "/old.part") << "x";
  EXPECT_EQ(RemoveLeftoverParts(dir_), 2);
  EXPECT_FALSE(fs::exists(path + kPartSuffix));
  EXPECT_TRUE(fs::exists(dir_ + "/keep.mp3"));
}

}  // namespace
}  // namespace tb::online
