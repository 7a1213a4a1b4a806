// yt-dlp's self-update against a release host on 127.0.0.1: a new copy is installed only whole and
// only when its bytes are the ones the release's SHA2-256SUMS states; otherwise the old copy, the
// path and the stored version stay as they were.
#include "youtube/ytdlp/ytdlp_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/log.h"
#include "app/text_utils.h"
#include "fixture_server.h"
#include "platform/digest/sha256.h"
#include "platform/ini/ini.h"
#include "test_support.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace tb::youtube {
namespace {

namespace fs = std::filesystem;

// The tag in the release answer, which kProgram also prints as its version.
constexpr char kTag[] = "2026.12.01";
const std::string kProgram = "#!/bin/sh\necho 2026.12.01\n";

// A release answer shaped like GitHub's, with a Windows asset, the Unix asset and the sums file,
// all on the local server; the URLs need the server's port.
std::string ReleaseAnswer(const test::FixtureServer& server, const std::string& tag) {
  return R"({"tag_name":")" + tag + R"(","assets":[)"
         R"({"name":"yt-dlp.exe","browser_download_url":")" + server.Url("/dl/yt-dlp.exe") + R"("},)"
         R"({"name":"yt-dlp","browser_download_url":")" + server.Url("/dl/yt-dlp") + R"("},)"
         R"({"name":"SHA2-256SUMS","browser_download_url":")" + server.Url("/dl/SHA2-256SUMS") +
         R"("}]})";
}

class YtdlpUpdateTest : public ::testing::Test {
 protected:
  // The located path is set to a known value under its lock, so a test can see whether an update
  // moved it.
  void SetUp() override {
    dir = test::MakeTempDir("ytdlp-update");
    data_ = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (dir + "/data").c_str());
    ini = dir + "/Tallowbrook.ini";
    target = dir + "/data/Tallowbrook/yt-dlp";
    std::lock_guard hold(g_ytdlpPathLock);
    g_ytdlpPath = L"/usr/bin/yt-dlp";
  }
  void TearDown() override { test::RemoveTree(dir); }

  // Serves the release with `sums` as its SHA2-256SUMS.
  void Serve(const std::string& sums) {
    server.Route("/dl/yt-dlp", test::ServeBytes(kProgram));
    server.Route("/dl/SHA2-256SUMS", test::ServeBytes(sums));
    // The release route reads `answer` at each request, so a test can change it after Start.
    server.Route("/repos/yt-dlp/yt-dlp/releases/latest",
                 [this](const test::HttpRequest& r, test::HttpConnection& c) {
                   test::ServeBytes(answer, test::BytesOptions("application/json"))(r, c);
                 });
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
    answer = ReleaseAnswer(server, kTag);  // names the port, known once started
  }
  void InstallOld() {
    fs::create_directories(dir + "/data/Tallowbrook");
    test::WriteWholeFile(target, "old copy");
    IniWriteString(ini, "YouTube", "YtdlpVersion", "2020.01.01");
  }
  // Counts only requests for the asset itself, which shows whether the program was downloaded at
  // all.
  int AssetRequests() const {
    int n = 0;
    for (const test::HttpRequest& r : server.Requests()) n += r.path == "/dl/yt-dlp";
    return n;
  }
  std::string Version() const { return IniReadString(ini, "YouTube", "YtdlpVersion", ""); }
  // Takes the server's base URL; the latest-release path served below is built on top of it.
  YtdlpUpdateOutcome Update() { return UpdateYtdlp(server.Url(""), ini); }

  std::string dir, ini, target, answer;
  std::unique_ptr<test::ScopedEnv> data_;
  test::FixtureServer server;
};

TEST_F(YtdlpUpdateTest, InstallsTheVerifiedReleaseAndRecordsItsTag) {
  // The sums carry a line for yt-dlp.exe as well, so the digest has to be picked by the asset's
  // name.
  Serve(digest::Sha256Hex("windows") + "  yt-dlp.exe\n" + digest::Sha256Hex(kProgram) + "  yt-dlp\n");
  InstallOld();
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kInstalled);
  EXPECT_EQ(test::ReadWholeFile(target), kProgram);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The new copy is executable, and no ".part" file is left behind.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(target + ".part"));
  EXPECT_EQ(Version(), kTag);
  EXPECT_EQ(WideToUtf8(GetYtdlpPath()), target);
  EXPECT_EQ(AssetRequests(), 1);

  // The same tag with the copy present: nothing is fetched.
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kUpToDate);
  EXPECT_EQ(AssetRequests(), 1);
  // The copy gone: fetched again.
  fs::remove(target);
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kInstalled);
  EXPECT_EQ(AssetRequests(), 2);
  // A first run with no copy and no stored version installs too.
  fs::remove(target);
  fs::remove(ini);
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kInstalled);
  EXPECT_EQ(Version(), kTag);
}

TEST_F(YtdlpUpdateTest, WrongDigestIsRefusedAndTheOldCopyKept) {
  Serve(digest::Sha256Hex("other bytes") + "  yt-dlp\n");
  InstallOld();
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kDigestMismatch);
  EXPECT_EQ(test::ReadWholeFile(target), "old copy");
  EXPECT_FALSE(fs::exists(target + ".part"));
  EXPECT_EQ(Version(), "2020.01.01");
  EXPECT_EQ(WideToUtf8(GetYtdlpPath()), "/usr/bin/yt-dlp");
}

TEST_F(YtdlpUpdateTest, MissingSumsLineIsRefusedBeforeAnyDownload) {
  Serve(digest::Sha256Hex(kProgram) + "  yt-dlp_linux\n");  // a line for another asset only
  InstallOld();
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kNoDigest);
  // Refused before any request for the asset is made.
  EXPECT_EQ(AssetRequests(), 0);
  EXPECT_EQ(test::ReadWholeFile(target), "old copy");
  EXPECT_EQ(Version(), "2020.01.01");
  EXPECT_EQ(WideToUtf8(GetYtdlpPath()), "/usr/bin/yt-dlp");
}

// The asset behind /hop/N comes after N redirects: three are followed, a fourth is refused.
TEST_F(YtdlpUpdateTest, FollowsThreeRedirectsAndNoMore) {
  server.Route("/hop/", [this](const test::HttpRequest& r, test::HttpConnection& c) {
    // substr(5) strips "/hop/" and leaves N; each hop redirects to N-1 until 0 serves the program.
    const int left = std::stoi(r.path.substr(5));
    if (left == 0) return test::ServeBytes(kProgram)(r, c);
    test::RedirectTo(server.Url("/hop/" + std::to_string(left - 1)))(r, c);
  });
  Serve(digest::Sha256Hex(kProgram) + "  yt-dlp\n");
  InstallOld();
  // Four hops run first and fail, leaving the old copy in place; three then install it, and
  // `answer` is rebuilt each pass.
  for (const int hops : {4, 3}) {
    SCOPED_TRACE(hops);
    const std::string direct = server.Url("/dl/yt-dlp");
    answer = ReleaseAnswer(server, kTag);
    // Searching for the URL followed by a quote skips the ".exe" URL, which starts the same; only
    // the URL is replaced, so the closing quote stays.
    answer.replace(answer.find(direct + "\""), direct.size(),
                   server.Url("/hop/" + std::to_string(hops)));
    EXPECT_EQ(Update(),
              hops == 3 ? YtdlpUpdateOutcome::kInstalled : YtdlpUpdateOutcome::kDownloadFailed);
    EXPECT_EQ(test::ReadWholeFile(target), hops == 3 ? kProgram : "old copy");
  }
}

// A release that publishes no digests is refused, and the log says why.
TEST_F(YtdlpUpdateTest, ReleaseWithoutSumsIsRefusedAndLogged) {
  Serve(digest::Sha256Hex(kProgram) + "  yt-dlp\n");
  InstallOld();
  // The sums entry is erased with its leading comma, so the answer stays valid JSON.
  const std::string sums = R"(,{"name":"SHA2-256SUMS","browser_download_url":")" +
                           server.Url("/dl/SHA2-256SUMS") + R"("})";
  answer.erase(answer.find(sums), sums.size());
  test::ScopedEnv state("XDG_STATE_HOME", (dir + "/state").c_str());
  LogInit();
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kNoDigest);
  LogShutdown();
  EXPECT_EQ(AssetRequests(), 0);
  EXPECT_EQ(test::ReadWholeFile(target), "old copy");
  const std::string log = test::ReadWholeFile(dir + "/state/Tallowbrook/tallowbrook.log");
  EXPECT_NE(log.find("yt-dlp 2026.12.01 not installed: the release has no SHA2-256SUMS"),
            std::string::npos)
      << log;
}

TEST_F(YtdlpUpdateTest, NoUsableAnswerChangesNothing) {
  Serve(digest::Sha256Hex(kProgram) + "  yt-dlp\n");
  InstallOld();
  // A non-JSON answer yields kNoRelease, as does a port where no one listens.
  answer = "<html>rate limited</html>";
  EXPECT_EQ(Update(), YtdlpUpdateOutcome::kNoRelease);
  EXPECT_EQ(UpdateYtdlp("http://127.0.0.1:" + std::to_string(test::RefusedPort()), ini),
            YtdlpUpdateOutcome::kNoRelease);
  EXPECT_EQ(AssetRequests(), 0);
  EXPECT_EQ(test::ReadWholeFile(target), "old copy");
  EXPECT_EQ(Version(), "2020.01.01");
}

TEST(YtdlpReleaseTest, ReadsTagAndAssets) {
  // The asset entries {"name":7} and "x" are skipped without spoiling the rest.
  const YtdlpRelease good = ReadYtdlpRelease(
      R"({"tag_name":"2026.12.01","assets":[{"name":"yt-dlp","browser_download_url":"https://h/a"},)"
      R"({"name":"SHA2-256SUMS","browser_download_url":"https://h/s"},{"name":7},"x"]})");
  EXPECT_EQ(good.tag, "2026.12.01");
  EXPECT_EQ(good.assetUrl, "https://h/a");
  EXPECT_EQ(good.sumsUrl, "https://h/s");
  // Each of these yields an empty tag: no tag, no assets, a non-string tag, or a tag with a line
  // break or an escape character; the 64-character tag below is refused too.
  const char* kUnusable[] = {
      "", "not json", "[]", R"({"assets":[]})", R"({"tag_name":"1.0"})",
      R"({"tag_name":12,"assets":[]})", R"({"tag_name":"1.0\n[General]","assets":[]})",
      R"({"tag_name":"1.0\u001b[31m","assets":[]})",
  };
  for (const char* answer : kUnusable) EXPECT_EQ(ReadYtdlpRelease(answer).tag, "") << answer;
  EXPECT_EQ(ReadYtdlpRelease(R"({"tag_name":")" + std::string(64, '1') + R"(","assets":[]})").tag, "");
}

}  // namespace
}  // namespace tb::youtube
