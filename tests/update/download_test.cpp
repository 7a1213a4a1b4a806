// The update's download against archives served over https on 127.0.0.1: only bytes of the stated
// length whose SHA-256 digest is the published one are kept; anything else leaves the folder
// empty, and a body is cut as soon as it passes its bound.
#include "update/download.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "platform/digest/sha256.h"
#include "test_support.h"
#include "update_support.h"

namespace {

namespace fs = std::filesystem;
using tb::update::DownloadError;
using tb::update::UpdateInfo;
using tb::test::Sha256Hex;

// Lists the names in folder, so a test can check that a download left exactly the files it should.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Each test gets a fresh folder and an HTTPS fixture server with routes for good, failing, short,
// stalled and endless bodies; the server starts only after every route is added.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep the folders of concurrent runs and of different tests apart;
    // remove_all first clears leftovers of an earlier crashed run.
    folder_ = fs::temp_directory_path() / ("tb-update-dl-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // 200000 'x' plus "end", 200003 bytes in all, the size the progress and bound tests compare
    // against.
    archive_ = std::string(200000, 'x') + "end";
    server_->Route("/App-linux.tar.gz", tb::test::ServeBytes(archive_));
    server_->Route("/missing.tar.gz", tb::test::ServeStatus(404, "not here"));
    // States 1000 bytes, sends 500 and closes.
    server_->Route("/cut.tar.gz", [](const tb::test::HttpRequest&, tb::test::HttpConnection& c) {
      // Connection: close with fewer bytes than Content-Length makes the stream end early, the
      // Truncated case.
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
             std::string(500, 'y'));
    });
    // States 1000 bytes, sends 10, then waits before it closes: a download that stalls.
    server_->Route("/stall.tar.gz", [](const tb::test::HttpRequest&, tb::test::HttpConnection& c) {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
             std::string(10, 's'));
      // The 4 s pause holds the connection open with 990 bytes still owed, so only the cancel flag
      // can end the transfer sooner.
      std::this_thread::sleep_for(std::chrono::seconds(4));
    });
    // Two lines in sha256sum format, the second with the binary-mode '*' before the name, so a
    // lookup by name meets both separators.
    sums_ = Sha256Hex("other") + "  Other.tar.gz\n" + Sha256Hex(archive_) + " *App-linux.tar.gz\n";
    server_->Route("/SHA256SUMS", tb::test::ServeBytes(sums_));
    // A redirect from the trusted https host to plain http on RefusedPort(), for the test that
    // only https is followed.
    server_->Route("/to-http", tb::test::RedirectTo("http://127.0.0.1:" +
                                                    std::to_string(tb::test::RefusedPort()) + "/a"));
    // Sends without a length and never ends, until the client goes.
    server_->Route("/endless.tar.gz", [](const tb::test::HttpRequest&, tb::test::HttpConnection& c) {
      // Send returns false once the client has gone, which ends the loop and the handler.
      if (!c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
      const std::string piece(16384, 'e');
      while (c.Send(piece)) {
      }
    });
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The asset name stays fixed while only the URL path and digest vary, so every download lands
  // under one name; assetSize keeps its default.
  UpdateInfo Info(const std::string& path, const std::string& digest) {
    UpdateInfo info;
    info.assetName = "App-linux.tar.gz";
    info.assetUrl = server_->Url(path);
    info.sha256 = digest;
    return info;
  }

  std::string folder_;
  std::string archive_;
  std::string sums_;
  // Built through UpdateHttpsServer as each test object is made, before SetUp adds its routes.
  std::unique_ptr<tb::test::FixtureServer> server_ = tb::test::UpdateHttpsServer();
};

TEST_F(DownloadTest, AVerifiedArchiveIsKeptUnderItsName) {
  int64_t lastDone = 0, lastTotal = 0;
  const auto result = tb::update::DownloadAsset(
      Info("/App-linux.tar.gz", Sha256Hex(archive_)), folder_, [&](int64_t done, int64_t total) {
        lastDone = done;
        lastTotal = total;
        return true;
      });
  ASSERT_EQ(result.error, DownloadError::None);
  EXPECT_EQ(result.path, folder_ + "/App-linux.tar.gz");
  EXPECT_EQ(tb::test::ReadWholeFile(result.path), archive_);
  EXPECT_EQ(result.sha256, Sha256Hex(archive_));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"App-linux.tar.gz"});
  EXPECT_EQ(lastDone, static_cast<int64_t>(archive_.size()));
  EXPECT_EQ(lastTotal, static_cast<int64_t>(archive_.size()));
}

TEST_F(DownloadTest, TheDigestMayComeFromTheReleasesSumsFile) {
  // An empty digest sends the lookup through checksumsUrl, where sums_ lists the archive's real
  // digest.
  UpdateInfo info = Info("/App-linux.tar.gz", "");
  info.checksumsUrl = server_->Url("/SHA256SUMS");
  const auto result = tb::update::DownloadAsset(info, folder_, nullptr);
  EXPECT_EQ(result.error, DownloadError::None);
  // Other.tar.gz sits on the two-space line; an absent name gives an empty string.
  EXPECT_EQ(tb::digest::DigestFromSums(sums_, "Other.tar.gz"), Sha256Hex("other"));
  EXPECT_EQ(tb::digest::DigestFromSums(sums_, "Absent.tar.gz"), "");
}

TEST_F(DownloadTest, RefusedDownloadsLeaveNothingBehind) {
  struct Case {
    const char* name;
    UpdateInfo info;
    DownloadError error;
  };
  UpdateInfo statedLonger = Info("/App-linux.tar.gz", Sha256Hex(archive_));
  // One byte more than the server sends, so the body ends short of its stated size.
  statedLonger.assetSize = static_cast<int64_t>(archive_.size()) + 1;
  UpdateInfo noSums = Info("/App-linux.tar.gz", "");
  noSums.checksumsUrl = server_->Url("/SHA256SUMS-missing");
  UpdateInfo escaping = Info("/App-linux.tar.gz", Sha256Hex(archive_));
  // A name reaching out of folder_; the check one level up confirms nothing was written there.
  escaping.assetName = "../App-linux.tar.gz";
  // Each case pairs inputs with the error expected; the 404 case carries the digest of its own
  // body and the cut case that of the full 1000 bytes, so only the status or the length can fail
  // them.
  const std::vector<Case> cases = {
      {"tampered", Info("/App-linux.tar.gz", Sha256Hex(archive_ + "!")), DownloadError::DigestMismatch},
      {"cut short by the server", Info("/cut.tar.gz", Sha256Hex(std::string(1000, 'y'))), DownloadError::Truncated},
      {"shorter than the release states", statedLonger, DownloadError::Truncated},
      {"no digest published", Info("/App-linux.tar.gz", ""), DownloadError::NoDigest},
      {"sums file missing", noSums, DownloadError::NoDigest},
      {"error status", Info("/missing.tar.gz", Sha256Hex("not here")), DownloadError::Failed},
      {"name with a folder part", escaping, DownloadError::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = tb::update::DownloadAsset(c.info, folder_, nullptr);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.path, "");
    // The message is built only when the check fails, so front() is reached only when a file was
    // left, and it names that file.
    EXPECT_TRUE(FilesIn(folder_).empty()) << FilesIn(folder_).front();
    EXPECT_FALSE(fs::exists(fs::path(folder_).parent_path() / "App-linux.tar.gz"));
  }
}

TEST_F(DownloadTest, ABodyIsCutBeforeItPassesItsBound) {
  struct Case {
    const char* name;
    const char* path;
    int64_t statedSize;
  };
  // Both bodies pass statedSize: the endless one has no Content-Length, and the archive is 200003
  // bytes against 150000.
  const Case cases[] = {
      {"endless, no length", "/endless.tar.gz", 100000},
      {"longer than the release states", "/App-linux.tar.gz", 150000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateInfo info = Info(c.path, Sha256Hex(archive_));
    info.assetSize = c.statedSize;
    int64_t mostDone = 0;
    const auto result = tb::update::DownloadAsset(info, folder_, [&](int64_t done, int64_t) {
      // The highest progress reported must stay within the stated size, showing the body was cut
      // at the bound rather than after it.
      mostDone = std::max(mostDone, done);
      return true;
    });
    EXPECT_EQ(result.error, DownloadError::TooLarge);
    EXPECT_LE(mostDone, c.statedSize);
    // The reason names the bound, e.g. "passed 150000 bytes", while DownloadErrorText gives only
    // the generic user message.
    EXPECT_NE(result.reason.find("passed " + std::to_string(c.statedSize) + " bytes"), std::string::npos)
        << result.reason;
    EXPECT_STREQ(tb::update::DownloadErrorText(result.error), "Failed to download update.");
    EXPECT_TRUE(FilesIn(folder_).empty());
  }
}

TEST_F(DownloadTest, OnlyATrustedHttpsHostIsFetched) {
  // A plain-http server holding the same archive; its request log shows whether the client ever
  // connected to it.
  tb::test::FixtureServer plain;
  plain.Route("/App-linux.tar.gz", tb::test::ServeBytes(archive_));
  std::string why;
  ASSERT_TRUE(plain.Start(&why)) << why;
  UpdateInfo overHttp = Info("/App-linux.tar.gz", Sha256Hex(archive_));
  overHttp.assetUrl = plain.Url("/App-linux.tar.gz");
  UpdateInfo redirected = Info("/to-http", Sha256Hex(archive_));
  // Two ways to reach plain http: a direct http URL, and an https URL that redirects to one.
  for (const UpdateInfo& info : {overHttp, redirected}) {
    SCOPED_TRACE(info.assetUrl);
    const auto result = tb::update::DownloadAsset(info, folder_, nullptr);
    EXPECT_EQ(result.error, DownloadError::Failed);
    EXPECT_EQ(result.reason, "only https addresses are fetched");
    EXPECT_TRUE(FilesIn(folder_).empty());
  }
  EXPECT_TRUE(plain.Requests().empty()) << "nothing was asked over plain http";

  // A certificate of an authority nobody named is refused.
  setenv(tb::update::kExtraCaVariable, tb::test::UpdateCertificates().otherCaFile.c_str(), 1);
  const auto untrusted = tb::update::DownloadAsset(Info("/App-linux.tar.gz", Sha256Hex(archive_)), folder_, nullptr);
  setenv(tb::update::kExtraCaVariable, tb::test::UpdateCertificates().caFile.c_str(), 1);
  EXPECT_EQ(untrusted.error, DownloadError::Failed);
  EXPECT_NE(untrusted.reason.find("certificate"), std::string::npos) << untrusted.reason;
  EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(DownloadTest, CancelStopsAndDeletesThePartialFile) {
  int calls = 0;
  const auto result = tb::update::DownloadAsset(Info("/App-linux.tar.gz", Sha256Hex(archive_)),
                                                folder_, [&](int64_t, int64_t) { return ++calls > 1; });
  EXPECT_EQ(result.error, DownloadError::Cancelled);
  EXPECT_TRUE(FilesIn(folder_).empty());
}

}  // namespace

namespace {

// The cancel flag is honoured while no byte arrives: without it, this transfer would end as a
// truncated one when the server closes.
TEST_F(DownloadTest, CancelFlagEndsAStalledDownload) {
  // started is raised by the first progress report, so the flag is set only once the response has
  // begun and the transfer is waiting for the 990 missing bytes.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> started{false};
  std::thread canceller([&] {
    // WaitUntil's 10 s default bounds the wait if no progress ever comes.
    tb::test::WaitUntil([&] { return started.load(); });
    cancelled = true;
  });
  const auto result = tb::update::DownloadAsset(
      Info("/stall.tar.gz", Sha256Hex("x")), folder_,
      [&](int64_t, int64_t) {
        started = true;
        return true;
      },
      &cancelled);
  // Joined before the checks, so the thread never outlives the locals it uses.
  canceller.join();
  EXPECT_EQ(result.error, DownloadError::Cancelled);
  EXPECT_TRUE(FilesIn(folder_).empty());
}

}  // namespace
