// Episode downloads from a fixture server on 127.0.0.1: only a whole 2xx body reaches the final
// name, and it records the URL it came from; an error page, a body cut short, a stall or a
// cancel leave nothing there.
#include "online/episode_download.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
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

// Shortens only the connect and stall timeouts, so a stalled server ends in about 1 s.
DownloadLimits Short() {
  DownloadLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.stallTimeoutMs = 1000;
  return limits;
}

// Declares `declared` bytes and sends only `sent`; the handler then returns, which ends the answer
// short.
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
  // The held route pauses after 4096 bytes until the gate opens, so a test can act while a
  // download is part-way.
  void SetUp() override {
    gate_ = std::make_shared<test::Gate>();
    test::BytesOptions held("audio/mpeg");
    held.gate = gate_;
    held.pauseAfter = 4096;
    server_.Route("/episode.mp3", test::ServeBytes(kAudio, test::BytesOptions("audio/mpeg")));
    server_.Route("/unsized.mp3", test::ServeBytes(kAudio, test::BytesOptions("audio/mpeg", false)));
    server_.Route("/held.mp3", test::ServeBytes(kAudio, held));
    server_.Route("/missing.mp3", test::ServeStatus(404, "<html>Not Found</html>"));
    // Declares all 100003 bytes of kAudio but sends 5000.
    server_.Route("/cut.mp3", CutBody(kAudio.size(), 5000));
    // Expected Incomplete in the cases below, so an empty 200 body is never kept.
    server_.Route("/empty.mp3", test::ServeBytes("", test::BytesOptions("audio/mpeg")));
    server_.Route("/stall.mp3", test::Stall());
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    dir_ = test::MakeTempDir("episodes");
  }
  // Opening the gate first lets a handler still waiting at it finish before the folder goes.
  void TearDown() override {
    gate_->Open();
    test::RemoveTree(dir_);
  }

  bool Nothing(const std::string& path) {
    return !fs::exists(path) && !fs::exists(path + kPartSuffix);
  }

  // 100000 bytes plus "end" makes 100003, so a compare of the file catches a lost tail.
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
    // No outcome leaves a .part behind, not even Done.
    EXPECT_FALSE(fs::exists(path + kPartSuffix)) << c.route;
    if (c.outcome == DownloadOutcome::Done) {
      EXPECT_EQ(ReadAll(path), kAudio) << c.route;
      EXPECT_EQ(written, static_cast<int64_t>(kAudio.size()));
      // Zero-filled and read into at most 255 bytes, so the value stays NUL-terminated for the
      // compare below.
      char origin[256] = {};
      EXPECT_GT(getxattr(path.c_str(), kOriginUrlAttribute, origin, sizeof origin - 1), 0);
      EXPECT_EQ(origin, server_.Url(c.route)) << "the file records where it came from";
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.route;
    }
  }
  EXPECT_EQ(DownloadEpisode("file:///etc/passwd", dir_ + "/p", Short(), nullptr),
            DownloadOutcome::BadUrl);
  // Together with the next case: one missing folder level is made, but with three missing levels
  // the result is WriteFailed.
  EXPECT_EQ(DownloadEpisode(server_.Url("/episode.mp3"), dir_ + "/new/x.mp3", Short(), nullptr),
            DownloadOutcome::Done) << "the folder of the file is made";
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
  // Exists is decided before any request is sent.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(EpisodeDownloadTest, CancelPartWayLeavesNothing) {
  const std::string path = dir_ + "/held.mp3";
  std::atomic<bool> cancelled{false};
  // Starts at Done, so the check below fails if the thread never stores Cancelled.
  DownloadOutcome outcome = DownloadOutcome::Done;
  std::thread worker([&] { outcome = DownloadEpisode(server_.Url("/held.mp3"), path, Short(), &cancelled); });
  // The .part holds the first bytes while the server waits at its gate.
  EXPECT_EQ(WaitPart(path, 4096), 4096u) << "the download never began";
  cancelled = true;
  worker.join();
  EXPECT_EQ(outcome, DownloadOutcome::Cancelled);
  EXPECT_TRUE(Nothing(path));
}

}  // namespace
}  // namespace tb::online
