// The yt-dlp side of the YouTube search and the downloads, with a fake yt-dlp (a script this test
// writes where the real one is searched) that lists as many entries as the search asks for, out
// of a pool of videos, and writes the file of a download: the first page's token, a Load More that
// keeps only new videos and ends the paging when none came, a failure never taken for an empty
// list, and the names downloads are saved under.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "fixture_server.h"
#include "test_support.h"
#include "youtube/client/youtube_downloads.h"
#include "youtube/client/youtube_search.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace tb::youtube {
namespace {

// ytsearchN:QUERY lists N entries: ids video000000 ... of a pool of POOL (the query's number of
// videos, "pool=N" in it), so a larger search lists the earlier ones again.
constexpr char kFakeYtdlp[] = R"py(#!/usr/bin/python3
import json, os, re, sys
args = sys.argv[1:]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs.log"), "a") as log:
    log.write(json.dumps(args) + "\n")
target = args[-1]
if target.startswith("ytsearch"):
    count, query = re.match(r"ytsearch(\d+):(.*)", target).groups()
    if "fail" in query:
        sys.stderr.write("ERROR: Unable to download API page: HTTP Error 429\n")
        sys.exit(1)
    pool = int(re.search(r"pool=(\d+)", query).group(1))
    for i in range(min(int(count), pool)):
        sys.stderr.write("WARNING: between lines\n")
        print(json.dumps({"id": "video%06d" % i, "title": "Video %d" % i, "duration": i}))
    sys.exit(0)
if "-o" in args:
    # As yt-dlp does: the bytes into "<name>.m4a.part", the chapters embedded through
    # "<name>.temp.m4a", then the file's own name; a name too long fails there.
    final = args[args.index("-o") + 1].replace("%(ext)s", "m4a")
    with open(final + ".part", "w") as out:
        out.write("audio")
    os.rename(final + ".part", final[:-4] + ".temp.m4a")
    os.rename(final[:-4] + ".temp.m4a", final)
)py";

// SetUp writes the fake into dir_/exe, points the executable folder there and XDG_DATA_HOME into
// the temporary folder, then locates yt-dlp and asserts that the fake is the one found.
class YtdlpSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("ytsearch");
    std::filesystem::create_directories(dir_ + "/exe");
    test::WriteWholeFile(dir_ + "/exe/yt-dlp", kFakeYtdlp);
    // The script runs directly through its shebang, so it needs the execute bits.
    chmod((dir_ + "/exe/yt-dlp").c_str(), 0755);
    OverrideExeFolder(Utf8ToWide(dir_ + "/exe"));
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    LocateYtdlp();
    ASSERT_EQ(GetYtdlpPath(), Utf8ToWide(dir_ + "/exe/yt-dlp"));
  }
  void TearDown() override {
    OverrideExeFolder(L"");
    // Clearing the override and locating again stops later tests from using the path of a fake
    // that RemoveTree is about to delete.
    LocateYtdlp();
    test::RemoveTree(dir_);
  }
  // Collects the ids in order, for comparisons and for a request's listedIds.
  std::vector<std::string> Ids(const std::vector<YouTubeResult>& results) {
    std::vector<std::string> ids;
    for (const YouTubeResult& r : results) ids.push_back(r.id);
    return ids;
  }
  std::string dir_;
};

// Matches the fake's "video%06d" ids; the 16-byte buffer holds the 11 characters plus the
// terminator.
std::string Id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "video%06d", i);
  return id;
}

// A first search asks for 50 entries; a full page of 50 (pool 50 or 80) offers the "ytdlp" token,
// while 49 entries mean the pool ran out and no token is offered. fetchedCount equals the number
// listed.
TEST_F(YtdlpSearchTest, FirstPageOfFiftyOffersMoreAndFortyNineDoesNot) {
  struct Case {
    int pool;
    size_t results;
    const char* token;
  };
  for (const Case& c : std::vector<Case>{{50, 50, "ytdlp"}, {80, 50, "ytdlp"}, {49, 49, ""}}) {
    SearchRequest request;
    request.query = "music pool=" + std::to_string(c.pool);
    const SearchAnswer answer = YouTubeSearch(request);
    ASSERT_TRUE(answer.ok) << c.pool;
    EXPECT_EQ(answer.results.size(), c.results) << c.pool;
    EXPECT_EQ(answer.nextPageToken, c.token) << c.pool;
    EXPECT_EQ(answer.fetchedCount, static_cast<int>(c.results)) << c.pool;
  }
}

// The fake always lists the start of the pool, so each Load More lists the earlier videos again.
// The request's listedIds let the search drop them: ytsearch100 yields 0–99 and keeps 50–99,
// ytsearch200 over a pool of 120 yields 0–119 and keeps the 20 new ones, and the next run finds
// nothing new, ending the paging.
TEST_F(YtdlpSearchTest, LoadMoreKeepsOnlyNewVideosAndEndsWhenNoneCame) {
  SearchRequest request;
  request.query = "music pool=120";
  SearchAnswer first = YouTubeSearch(request);
  ASSERT_EQ(first.results.size(), 50u);

  request.pageToken = first.nextPageToken;
  request.fetchedCount = first.fetchedCount;
  request.listedIds = Ids(first.results);
  const SearchAnswer second = YouTubeSearch(request);
  ASSERT_TRUE(second.ok);
  ASSERT_EQ(second.results.size(), 50u);
  EXPECT_EQ(second.results.front().id, Id(50));
  EXPECT_EQ(second.results.back().id, Id(99));
  EXPECT_EQ(second.fetchedCount, 100);
  EXPECT_EQ(second.nextPageToken, "ytdlp");

  // pageToken still holds the second answer's "ytdlp"; only fetchedCount and listedIds advance.
  request.fetchedCount = second.fetchedCount;
  for (const YouTubeResult& r : second.results) request.listedIds.push_back(r.id);
  const SearchAnswer third = YouTubeSearch(request);
  EXPECT_EQ(Ids(third.results), (std::vector<std::string>{Id(100), Id(101), Id(102), Id(103), Id(104),
                                                           Id(105), Id(106), Id(107), Id(108), Id(109),
                                                           Id(110), Id(111), Id(112), Id(113), Id(114),
                                                           Id(115), Id(116), Id(117), Id(118), Id(119)}));

  request.fetchedCount = third.fetchedCount;
  for (const YouTubeResult& r : third.results) request.listedIds.push_back(r.id);
  const SearchAnswer none = YouTubeSearch(request);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(none.nextPageToken, "");

  // The fake appends its runs to runs.log beside itself; in these runs the count asked is twice
  // the fetchedCount passed in, 50 becoming 100 and 100 becoming 200.
  const std::string runs = test::ReadWholeFile(dir_ + "/exe/runs.log");
  EXPECT_NE(runs.find("\"ytsearch100:music pool=120\""), std::string::npos) << runs;
  EXPECT_NE(runs.find("\"ytsearch200:music pool=120\""), std::string::npos) << runs;
}

// The fake fails a query containing "fail" with an HTTP 429 line on stderr; the answer's failure
// is the fixed extractor message, not that stderr text.
TEST_F(YtdlpSearchTest, FailedRunIsAFailureWithItsReasonAndAnApiTokenNeverReachesYtdlp) {
  SearchRequest request;
  request.query = "fail pool=3";
  const SearchAnswer failed = YouTubeSearch(request);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(WideToUtf8(failed.failure), "The YouTube extractor reported an error");

  // A token other than "ytdlp" with no key set must fail, and it must never appear among yt-dlp's
  // arguments.
  SearchRequest api;
  api.query = "music pool=3";
  api.pageToken = "CBkQAA";  // a Data API page, with the API gone
  EXPECT_FALSE(YouTubeSearch(api).ok);
  EXPECT_EQ(test::ReadWholeFile(dir_ + "/exe/runs.log").find("CBkQAA"), std::string::npos);
}

// The search traces its steps on standard error; the API key is never among them.
TEST_F(YtdlpSearchTest, TracesItsStepsOnStandardError) {
  // The query ends in an escape sequence and a key is set, but the refused port leaves the API
  // unreachable, and the trace must show yt-dlp being tried.
  SearchRequest request;
  request.query = "music pool=3 \x1b[31m";
  request.apiKey = "secret-key-1";
  request.apiBase = "http://127.0.0.1:" + std::to_string(test::RefusedPort());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(YouTubeSearch(request).ok);
  const std::string traced = ::testing::internal::GetCapturedStderr();
  const std::string path = dir_ + "/exe/yt-dlp";
  // The Running line shows the query without its trailing space and escape sequence; only this
  // prefix is compared because the later lines, such as the output length, vary.
  const std::string expected =
      "[YT] YouTubeSearch called\n"
      "[YT] HasApiKey: yes\n"
      "[YT] IsYtdlpAvailable: yes\n"
      "[YT] Trying yt-dlp search\n"
      "[YT] Running: " +
      path + " --flat-playlist --dump-json ytsearch50:music pool=3\n";
  EXPECT_EQ(traced.substr(0, expected.size()), expected) << traced;
  EXPECT_NE(traced.find("[YT] Output length: "), std::string::npos) << traced;
  EXPECT_EQ(traced.find("secret-key-1"), std::string::npos) << traced;
  EXPECT_EQ(traced.find('\x1b'), std::string::npos) << traced;

  // The exe folder and PATH now lead nowhere, so locating finds no yt-dlp; with the key cleared as
  // well, the trace is exactly these four lines and the failure is the not-found message.
  OverrideExeFolder(Utf8ToWide(dir_ + "/nowhere"));
  const test::ScopedEnv noPath("PATH", "/nonexistent");
  LocateYtdlp();
  request.apiKey.clear();
  ::testing::internal::CaptureStderr();
  const SearchAnswer none = YouTubeSearch(request);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[YT] YouTubeSearch called\n[YT] HasApiKey: no\n[YT] IsYtdlpAvailable: no\n"
            "[YT] No search method available\n");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(WideToUtf8(none.failure),
            "The YouTube extractor was not found. Please reinstall Tallowbrook.");
}

// Each '/' and ':' in the title becomes a space, so "A/B: c" gives "A B  c", with two spaces. A
// second call finds the file and reports kAlreadyThere with the same path, and an id containing
// path characters fails.
TEST_F(YtdlpSearchTest, DownloadThenAlreadyThere) {
  const std::string folder = dir_ + "/downloads";
  std::filesystem::create_directories(folder);
  const DownloadOutcome first = DownloadToFolder(folder, "abcdefghijk", "A/B: c", nullptr);
  EXPECT_EQ(first.kind, DownloadOutcome::Kind::kDownloaded);
  EXPECT_EQ(first.path, folder + "/A B  c.m4a");
  const DownloadOutcome again = DownloadToFolder(folder, "abcdefghijk", "A/B: c", nullptr);
  EXPECT_EQ(again.kind, DownloadOutcome::Kind::kAlreadyThere);
  EXPECT_EQ(again.path, first.path);
  const DownloadOutcome bad = DownloadToFolder(folder, "../../etc/x", "T", nullptr);
  EXPECT_EQ(bad.kind, DownloadOutcome::Kind::kFailed);
}

// 90 Japanese characters are 270 bytes, more than a file name holds: the name is cut at a
// character so that yt-dlp's working names fit too, and the download arrives whole.
TEST_F(YtdlpSearchTest, LongCjkTitleDownloads) {
  const std::string folder = dir_ + "/downloads";
  std::filesystem::create_directories(folder);
  std::string title;
  // Each of these characters is 3 bytes in UTF-8, so 90 of them make 270 bytes.
  for (int i = 0; i < 90; ++i) title += i % 2 ? "\u97f3" : "\u697d";
  const DownloadOutcome outcome = DownloadToFolder(folder, "abcdefghijk", title, nullptr);
  ASSERT_EQ(outcome.kind, DownloadOutcome::Kind::kDownloaded) << WideToUtf8(outcome.failure);
  const std::string name = std::filesystem::path(outcome.path).filename().string();
  // The name minus its 4-byte ".m4a" is the stem that yt-dlp's working names are built on.
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_LE((stem + ".webm.part").size(), 255u) << name;
  // 81 characters are 243 bytes, within the 245-byte limit, while 82 would be 246; 243 plus
  // ".webm.part" (10) makes 253, within 255.
  EXPECT_EQ(name, title.substr(0, 81 * 3) + ".m4a");
  // "audio" can only be there if the fake's renames from .part through .temp.m4a to the final name
  // all succeeded.
  EXPECT_EQ(test::ReadWholeFile(outcome.path), "audio");
}

TEST(DownloadNameTest, TitlesAsFileNames) {
  struct Case {
    const char* title;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"A/B:C", "A B C"},
      {"  \"*/:<>?\\|  ", "video"},
      {"", "video"},
      {"..", "video"},
      {"Bell\aand\ttab", "Bellandtab"},
      {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c"},
      {"100% live", "100% live"},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeDownloadName(c.title), c.name) << c.title;
  // Within 255 bytes with ".webm.part" after it, and never inside a character.
  EXPECT_EQ(SanitizeDownloadName(std::string(300, 'x')), std::string(245, 'x'));
  // 243 x's plus two é's (2 bytes each) make 247 bytes; only one é fits within 245, so the cut
  // falls between the characters.
  EXPECT_EQ(SanitizeDownloadName(std::string(243, 'x') + "\u00e9\u00e9"),
            std::string(243, 'x') + "\u00e9");
  // The cut to 245 bytes drops the trailing x, leaving only dots, which fall back to "video" as
  // ".." does.
  EXPECT_EQ(SanitizeDownloadName(std::string(300, '.') + "x"), "video");
}

}  // namespace
}  // namespace tb::youtube
