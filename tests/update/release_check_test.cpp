// The release check against release lists served on 127.0.0.1: versions, build commits, the
// platform's archive and its digest, and the errors of an empty or refused answer.
#include "update/release_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture_server.h"
#include "update_support.h"

namespace {

using tb::update::BuildIdentity;
using tb::update::UpdateInfo;

// The running build every check compares against: version 1.35 and a seven-character commit.
const BuildIdentity kRunning{"1.35", "49e2490"};
// The check keeps only the 64 characters after the prefix, as the cases expect in info.sha256.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// The digest key is added only when one is given, so Asset(name) has none; size 1234 comes back as
// assetSize.
nlohmann::json Asset(const std::string& name, const std::string& digest = "") {
  nlohmann::json asset = {{"name", name},
                          {"browser_download_url", "https://example.invalid/dl/" + name},
                          {"size", 1234}};
  if (!digest.empty()) asset["digest"] = digest;
  return asset;
}

// The second release has a higher tag, a commit line and a Linux archive of its own, so any value
// taken from it shows up as a wrong version, commit or asset name.
std::string Releases(const std::string& tag, const std::string& notes,
                     const std::vector<nlohmann::json>& assets) {
  nlohmann::json first = {{"tag_name", tag}, {"body", notes}, {"assets", assets}};
  // A second release whose values must never leak into the first.
  nlohmann::json second = {{"tag_name", "v9.9"},
                           {"body", "commit fffffff"},
                           {"assets", {Asset("Other-linux.tar.gz", kDigest)}}};
  return nlohmann::json::array({first, second}).dump();
}

// Each call starts its own HTTPS fixture serving `answer` as JSON and requires exactly one
// request, whose Accept header must carry the given value; Header returns null when the header is
// absent.
UpdateInfo CheckServed(const std::string& answer) {
  const auto server = tb::test::UpdateHttpsServer();
  server->Route("/repos/o/n/releases", tb::test::ServeBytes(answer, tb::test::BytesOptions("application/json")));
  std::string why;
  EXPECT_TRUE(server->Start(&why)) << why;
  UpdateInfo info = tb::update::CheckRelease({server->Url(""), "/repos/o/n/releases"}, kRunning);
  const auto requests = server->Requests();
  EXPECT_EQ(requests.size(), 1u);
  if (!requests.empty()) {
    // A null pointer here fails the check below instead of being dereferenced.
    const std::string* accept = requests[0].Header("Accept");
    EXPECT_TRUE(accept && *accept == "application/vnd.github.v3+json");
  }
  return info;
}

struct ReleaseCase {
  const char* name;
  std::string answer;
  std::string version;
  std::string commit;
  bool available;
};

TEST(ReleaseCheckTest, ReadsVersionCommitAndAvailability) {
  const std::vector<nlohmann::json> linux = {Asset("App-linux.tar.gz", kDigest)};
  // Availability: a newer version is available; the same version is available only when the commit
  // differs, and commits agreeing in their first seven characters count as the same. An older
  // version never is, and 1.4 is older than 1.35 because 4 < 35. A commit is taken only from
  // "commit" standing alone before hexadecimal characters, so "abc1234x" and "recommit" yield "".
  const std::vector<ReleaseCase> cases = {
      {"bold version line and long commit",
       Releases("v1.0", "**Version:** 1.36\nBuilt from commit 0a1b2c3d4e.", linux), "1.36",
       "0a1b2c3d4e", true},
      {"same version, same first seven commit characters",
       Releases("v1.35", "commit 49e2490abc", linux), "1.35", "49e2490abc", false},
      {"same version, another commit", Releases("v1.35", "commit 49e2491", linux), "1.35",
       "49e2491", true},
      {"older version with another commit", Releases("V1.34", "commit 0a1b2c3", linux), "1.34",
       "0a1b2c3", false},
      {"1.4 is older than 1.35", Releases("1.4", "", linux), "1.4", "", false},
      {"notes with braces never cut the release short",
       Releases("v1.36", "Fixed { in titles; also }} and \"quoted {\" text", linux), "1.36", "",
       true},
      {"ordinary words after commit never count",
       Releases("v1.35", "We commit to accessibility. commit message fixes. commit abc1234x, "
                         "recommit 0a1b2c3d.",
                linux),
       "1.35", "", false},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateInfo info = CheckServed(c.answer);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.commit, c.commit);
    EXPECT_EQ(info.available, c.available);
    EXPECT_EQ(info.assetName, "App-linux.tar.gz");
    // The digest's prefix is dropped and the 64 characters kept.
    EXPECT_EQ(info.sha256, std::string(64, 'a'));
  }
}

// Only App-linux.tar.gz is a Linux archive here; its uppercase digest comes back lowercase, and
// the SHA256SUMS asset supplies checksumsUrl. Without a Linux archive the check returns an error
// and nothing available.
TEST(ReleaseCheckTest, ChoosesTheLinuxArchiveAndSkipsOtherPlatforms) {
  const UpdateInfo info = CheckServed(Releases(
      "v1.36", "",
      {Asset("App-windows-x64.zip"), Asset("App-Setup.exe"), Asset("App-macos.tar.gz"),
       Asset("App-linux.tar.gz", "sha256:" + std::string(64, 'B')), Asset("SHA256SUMS")}));
  EXPECT_EQ(info.error, "");
  EXPECT_EQ(info.assetName, "App-linux.tar.gz");
  EXPECT_EQ(info.assetUrl, "https://example.invalid/dl/App-linux.tar.gz");
  EXPECT_EQ(info.assetSize, 1234);
  EXPECT_EQ(info.sha256, std::string(64, 'b'));
  EXPECT_EQ(info.checksumsUrl, "https://example.invalid/dl/SHA256SUMS");

  const UpdateInfo none = CheckServed(Releases(
      "v1.36", "", {Asset("App-windows-x64.zip"), Asset("App-Setup.exe"), Asset("App-mac-arm.zip")}));
  EXPECT_EQ(none.error, "No Linux download available for this release.");
  EXPECT_FALSE(none.available);
}

TEST(ReleaseCheckTest, AnArchiveForAnotherArchitectureIsSkipped) {
  struct utsname machine {};
  ASSERT_EQ(uname(&machine), 0);
  // aarch64 selects the arm64 name as the machine's own; any other machine selects x86_64.
  const bool arm = std::string(machine.machine) == "aarch64";
  const std::string own = arm ? "App-linux-arm64.tar.gz" : "App-linux-x86_64.tar.gz";
  const std::string other = arm ? "App-linux-amd64.tar.gz" : "App-linux-aarch64.tar.gz";
  // The archive for the other architecture is rejected, even though it comes first in the served
  // list.
  EXPECT_FALSE(tb::update::IsPlatformArchive(other));
  EXPECT_TRUE(tb::update::IsPlatformArchive(own));
  // The match ignores case and takes .TGZ, while a Linux .zip is rejected.
  EXPECT_TRUE(tb::update::IsPlatformArchive("App-Linux.TGZ"));
  EXPECT_FALSE(tb::update::IsPlatformArchive("App-linux.zip"));
  const UpdateInfo info = CheckServed(Releases("v2", "", {Asset(other), Asset(own)}));
  EXPECT_EQ(info.assetName, own);
}

TEST(ReleaseCheckTest, AnswersWithoutAReleaseAreReported) {
  // An empty array, an error object, cut-off JSON and HTML all mean no release, not a failed
  // connection.
  for (const std::string& answer :
       {std::string("[]"), std::string(R"({"message":"API rate limit exceeded"})"),
        std::string("[{\"tag_name\": \"v1"), std::string("<html>busy</html>")}) {
    SCOPED_TRACE(answer);
    const UpdateInfo info = CheckServed(answer);
    EXPECT_EQ(info.error, "No releases found.");
    EXPECT_FALSE(info.available);
  }
}

TEST(ReleaseCheckTest, NoAnswerIsAConnectionError) {
  const UpdateInfo refused = tb::update::CheckRelease(
      {"https://127.0.0.1:" + std::to_string(tb::test::RefusedPort()), "/releases"}, kRunning);
  EXPECT_EQ(refused.error, "Failed to connect to GitHub. Please check your internet connection.");
  EXPECT_NE(refused.reason.find("/releases)"), std::string::npos) << refused.reason;
  // An empty body counts as a connection failure, unlike "[]", which counts as no release.
  const UpdateInfo empty = CheckServed("");
  EXPECT_EQ(empty.error, "Failed to connect to GitHub. Please check your internet connection.");
  EXPECT_EQ(empty.reason.substr(0, 19), "the answer is empty") << empty.reason;
}

TEST(ReleaseCheckTest, OnlyATrustedHttpsHostIsAsked) {
  const std::string answer = Releases("v1.36", "", {Asset("App-linux.tar.gz", kDigest)});
  EXPECT_TRUE(CheckServed(answer).available) << "over https with the test's own authority";

  tb::test::FixtureServer plain;
  plain.Route("/releases", tb::test::ServeBytes(answer, tb::test::BytesOptions("application/json")));
  std::string why;
  ASSERT_TRUE(plain.Start(&why)) << why;
  // The plain fixture speaks http, which is refused before any request is sent, so
  // plain.Requests() stays empty.
  const UpdateInfo overHttp = tb::update::CheckRelease({plain.Url(""), "/releases"}, kRunning);
  EXPECT_EQ(overHttp.error, "Failed to connect to GitHub. Please check your internet connection.");
  EXPECT_EQ(overHttp.reason, "only https addresses are fetched (" + plain.Url("/releases") + ")");
  EXPECT_TRUE(plain.Requests().empty());

  const auto server = tb::test::UpdateHttpsServer();
  server->Route("/releases", tb::test::ServeBytes(answer, tb::test::BytesOptions("application/json")));
  // A redirect from https to http is refused too, so the plain server never sees a request.
  server->Route("/moved", tb::test::RedirectTo(plain.Url("/releases")));
  ASSERT_TRUE(server->Start(&why)) << why;
  const UpdateInfo redirected = tb::update::CheckRelease({server->Url(""), "/moved"}, kRunning);
  EXPECT_EQ(redirected.reason.substr(0, 32), "only https addresses are fetched") << redirected.reason;
  EXPECT_TRUE(plain.Requests().empty()) << "a redirect to plain http is not followed";

  // The variable adds an authority: one that signed nothing of the server's is no help.
  setenv(tb::update::kExtraCaVariable, tb::test::UpdateCertificates().otherCaFile.c_str(), 1);
  const UpdateInfo untrusted = tb::update::CheckRelease({server->Url(""), "/releases"}, kRunning);
  // Set back to caFile right after the call, before the expectations, since the other HTTPS
  // servers here are trusted through it.
  setenv(tb::update::kExtraCaVariable, tb::test::UpdateCertificates().caFile.c_str(), 1);
  EXPECT_EQ(untrusted.error, "Failed to connect to GitHub. Please check your internet connection.");
  EXPECT_NE(untrusted.reason.find("certificate"), std::string::npos) << untrusted.reason;
  EXPECT_FALSE(untrusted.available);
}

TEST(ReleaseCheckTest, DigestsOtherThanSha256AreNotKept) {
  for (const std::string& digest :
       {std::string("md5:0123"), "sha256:" + std::string(63, 'a'), "sha256:" + std::string(64, 'g')}) {
    SCOPED_TRACE(digest);
    const UpdateInfo info = CheckServed(Releases("v2", "", {Asset("App-linux.tar.gz", digest)}));
    EXPECT_EQ(info.sha256, "");
  }
}

TEST(ReleaseCheckTest, ReleaseNotesAreShownAsPlainLines) {
  // Markdown marks are removed: headings, -, * and + bullets, quotes, rules and code fences go
  // while numbered items stay; links become "text (address)", an unfinished link stays as written.
  // Underscores inside words and a spaced * stay, \r\n becomes \n, non-ASCII text is kept and the
  // trailing line break is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"**Version:** 1.36\nBuilt from commit 0a1b2c3.", "Version: 1.36\nBuilt from commit 0a1b2c3."},
      {"## What's new\r\n\r\n- Faster *seeking*\n* `yt-dlp` found in lib\n+ Fixes\n",
       "What's new\n\nFaster seeking\nyt-dlp found in lib\nFixes"},
      {"> Note: __read__ this\n---\n```\ncode stays\n```\n1. First", "Note: read this\ncode stays\n1. First"},
      {"See [the guide](https://x.test/g) and [a broken link", "See the guide (https://x.test/g) and [a broken link"},
      {"snake_case_name and 3 * 4 = 12", "snake_case_name and 3 * 4 = 12"},
      {"Les œuvres: **été** 夏 🎵", "Les œuvres: été 夏 🎵"},
  };
  for (const auto& [markdown, plain] : cases) {
    EXPECT_EQ(tb::update::PlainReleaseNotes(markdown), plain) << markdown;
  }
}

TEST(ReleaseCheckTest, VersionsCompareByComponent) {
  using tb::update::IsVersionNewer;
  using tb::update::ParseVersion;
  using List = std::vector<uint64_t>;
  // An optional v is skipped, parsing stops at the first empty or non-numeric component, and a
  // component too large for uint64_t becomes UINT64_MAX.
  EXPECT_EQ(ParseVersion("v1.2.3"), (List{1, 2, 3}));
  EXPECT_EQ(ParseVersion("1.2.3-beta"), (List{1, 2, 3}));
  EXPECT_EQ(ParseVersion("1..2"), (List{1}));
  EXPECT_EQ(ParseVersion("1.2."), (List{1, 2}));
  EXPECT_EQ(ParseVersion("beta"), List{});
  EXPECT_EQ(ParseVersion("99999999999999999999999"), (List{UINT64_MAX}));
  // Trailing zero components make no difference, and a version without numbers is never newer, not
  // even than 0.
  EXPECT_FALSE(IsVersionNewer("1.35", "1.35.0"));
  EXPECT_FALSE(IsVersionNewer("1.4", "1.35"));
  EXPECT_TRUE(IsVersionNewer("1.35.1", "1.35"));
  EXPECT_TRUE(IsVersionNewer("2", "1.99"));
  EXPECT_FALSE(IsVersionNewer("word", "0"));
}

// Only one flow can be begun until EndUpdateFlow; the test ends each flow it begins so no flag is
// left for others.
TEST(ReleaseCheckTest, OneUpdateFlowAtATime) {
  ASSERT_TRUE(tb::update::TryBeginUpdateFlow());
  EXPECT_TRUE(tb::update::UpdateFlowRunning());
  EXPECT_FALSE(tb::update::TryBeginUpdateFlow());
  tb::update::EndUpdateFlow();
  EXPECT_FALSE(tb::update::UpdateFlowRunning());
  EXPECT_TRUE(tb::update::TryBeginUpdateFlow());
  tb::update::EndUpdateFlow();
}

TEST(ReleaseCheckTest, TheRunningBuildComesFromTheBuild) {
  const BuildIdentity running = tb::update::RunningBuild();
  EXPECT_FALSE(tb::update::ParseVersion(running.version).empty()) << running.version;
  // The version must parse to at least one number, and the commit is either "unknown" or at least
  // seven characters.
  EXPECT_TRUE(running.commit == "unknown" || running.commit.size() >= 7) << running.commit;
}

}  // namespace
