// yt-dlp runs against a fake yt-dlp placed where the real one is looked for: the argument vectors
// it receives, how its two outputs are read, and how a run ends (exit code, bound, cancel, the end
// of the session) without leaving a process behind.
#include "youtube/ytdlp/ytdlp_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "app/log.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "fake_ytdlp.h"
#include "test_support.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace tb::youtube {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// waitpid(-1, WNOHANG) fails with ECHILD only when the process has no children at all; a running
// child gives 0, and an ended but unreaped one gives its pid.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class RunnerTest : public ::testing::Test {
 protected:
  // Every worker is joined before the next test, as at the end of a session.
  void TearDown() override {
    // Waits up to 10 s for all background workers before the fake's folder is removed with this
    // fixture.
    EXPECT_TRUE(WaitForTasks(seconds(10))) << "a worker still runs";
    ResetYtdlpWorkForTests();
  }
  // Built again for each test, so every test starts with its own folder, an empty log and json
  // mode.
  test::FakeYtdlp fake;
};

TEST_F(RunnerTest, EachUseGetsItsArgumentVector) {
  // A folder with a space and a percent sign: the literal '%' reaches yt-dlp doubled, and the
  // file written under the template comes back with the folder's own name.
  const std::string folder = fake.Dir() + "/cache 100%";
  std::filesystem::create_directories(folder);
  const std::string id = "dQw4w9WgXcQ";
  const std::string url = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  // The format and quiet options that the three download uses share ahead of their own tail.
  const std::vector<std::string> audio = {"-f", "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140",
                                          "--no-playlist", "--no-progress", "--no-warnings",
                                          "--quiet"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = audio;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // Each '%' in a literal folder is doubled for the output template, so "cache 100%" goes to
  // yt-dlp as "cache 100%%".
  const std::string escaped = fake.Dir() + "/cache 100%%";
  // Search drops & " % < > ^ | and keeps spaces, so the query becomes "cats  dogs 100 b" with two
  // spaces where the '&' was; a count of 0 turns into ytsearch1.
  const struct {
    const char* use;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
  } kCases[] = {
      {"search", SearchArguments("cats & \"dogs\" 100% <b>^|", 25),
       {"--flat-playlist", "--dump-json", "ytsearch25:cats  dogs 100 b"}},
      {"search of nothing", SearchArguments("", 0), {"--flat-playlist", "--dump-json", "ytsearch1:"}},
      {"playlist", PlaylistArguments("PLabc_-123"),
       {"--flat-playlist", "--dump-json", "https://www.youtube.com/playlist?list=PLabc_-123"}},
      {"cache download", CacheDownloadArguments(folder, id),
       with({"--embed-chapters", "-o", escaped + "/yt-dQw4w9WgXcQ.%(ext)s", url})},
      {"cache refresh", CacheRefreshArguments(folder, id),
       with({"--embed-chapters", "--no-overwrites", "-o",
             escaped + "/yt-dQw4w9WgXcQ.refresh.%(ext)s", url})},
      {"download", DownloadArguments(folder, "50% off", id),
       with({"--no-overwrites", "--embed-chapters", "-o", escaped + "/50%% off.%(ext)s", url})},
      {"version", VersionArguments(), {"--version"}},
  };
  // In download mode a run without -o prints a version and exits 0, so the search, playlist and
  // version cases succeed too.
  fake.SetMode(test::FakeMode::kDownload);
  for (const auto& c : kCases) {
    const YtdlpResult result = RunYtdlp(c.arguments);
    EXPECT_TRUE(result.Ok()) << c.use << ": " << result.errorTail;
    // Every vector begins with --ignore-config ahead of the use's own arguments.
    std::vector<std::string> expected = {"--ignore-config"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    ASSERT_FALSE(fake.Runs().empty());
    EXPECT_EQ(fake.Runs().back(), expected) << c.use;
    // Each run starts in the fake's exe folder with stdin on /dev/null, which the script records
    // by reading the link of fd 0.
    EXPECT_EQ(fake.LastFolder(), fake.ExeFolder()) << c.use;
    EXPECT_EQ(fake.LastStdin(), "/dev/null") << c.use;
  }
  // The fake turns %(ext)s into m4a and %% back into %, so the files land under the folder's real
  // name.
  EXPECT_EQ(test::ReadWholeFile(folder + "/yt-dQw4w9WgXcQ.m4a"), "audio of " + url);
  EXPECT_TRUE(std::filesystem::exists(folder + "/yt-dQw4w9WgXcQ.refresh.m4a"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/50% off.m4a"));
  EXPECT_TRUE(NoChildLeft());
}

// In json mode the script prints warnings on stderr between pieces of stdout, and it splits one
// JSON line across two printfs.
TEST_F(RunnerTest, WarningsNeverBreakJsonLines) {
  const YtdlpResult result = RunYtdlp(SearchArguments("x", 3));
  ASSERT_TRUE(result.Ok());
  const std::vector<std::string_view> lines = result.Lines();
  ASSERT_EQ(lines.size(), 3u) << result.output;
  EXPECT_EQ(lines[0], R"({"id":"aaaaaaaaaaa","title":"One","duration":61})");
  EXPECT_EQ(lines[1], R"({"id":"bbbbbbbbbbb","title":"Two"})");
  EXPECT_EQ(lines[2], R"({"id":"ccccccccccc","title":"Three"})");
  // The tail joins the stderr lines with '\n' and has no trailing newline.
  EXPECT_EQ(result.errorTail, "WARNING: [youtube] slow answer\nWARNING: [youtube] another");
}

// A failed run is said in the program's words; what yt-dlp printed goes to the log only.
TEST_F(RunnerTest, FailureIsNeverAnEmptySuccess) {
  fake.SetMode(test::FakeMode::kFail);
  // With XDG_STATE_HOME here, LogInit writes to state/Tallowbrook/tallowbrook.log inside the
  // fake's folder, which the test reads below.
  test::ScopedEnv state("XDG_STATE_HOME", (fake.Dir() + "/state").c_str());
  LogInit();
  const YtdlpResult result = RunYtdlp(SearchArguments("x", 3));
  LogShutdown();
  EXPECT_EQ(result.status, YtdlpStatus::kFailed);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errorTail,
            "WARNING: [youtube] a warning first\nERROR: [youtube] aaaaaaaaaaa: Video unavailable");
  // The user sees a fixed sentence; yt-dlp's own text appears only in the log.
  EXPECT_EQ(WideToUtf8(YtdlpFailureMessage(result)), "The YouTube extractor reported an error");
  const std::string log = test::ReadWholeFile(fake.Dir() + "/state/Tallowbrook/tallowbrook.log");
  EXPECT_NE(log.find("ERROR: [youtube] aaaaaaaaaaa: Video unavailable"), std::string::npos) << log;
}

TEST_F(RunnerTest, WhatCannotRunSaysSo) {
  const std::string program = fake.ExeFolder() + "/yt-dlp";
  test::WriteWholeFile(program, "not a program\n");  // no interpreter line: ENOEXEC
  EXPECT_EQ(RunYtdlp(VersionArguments()).status, YtdlpStatus::kStartFailed);
  chmod(program.c_str(), 0644);
  // Without execute bits the start fails in the same way.
  EXPECT_EQ(RunYtdlp(VersionArguments()).status, YtdlpStatus::kStartFailed);
  std::filesystem::remove(program);
  // Once the file is gone, nothing is found, which is a different status from a failed start.
  EXPECT_EQ(RunYtdlp(VersionArguments()).status, YtdlpStatus::kNotAvailable);
  EXPECT_TRUE(NoChildLeft());
}

// Hang mode starts a background sleep and waits on it, so ending the run has to reach that
// grandchild as well as the script.
TEST_F(RunnerTest, HangEndsAtItsBoundWithItsHelpers) {
  fake.SetMode(test::FakeMode::kHang);
  YtdlpLimits limits;
  limits.timeout = milliseconds(1500);
  const auto start = Clock::now();
  const YtdlpResult result = RunYtdlp(VersionArguments(), limits);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.status, YtdlpStatus::kTimedOut);
  // The run lasts at least its bound but well short of the helper's 1000 s sleep.
  EXPECT_GE(took, milliseconds(1500));
  EXPECT_LT(took, seconds(10));
  ASSERT_NE(fake.HelperPid(), 0);
  EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessEnded(fake.HelperPid()); }))
      << "the helper " << fake.HelperPid() << " still runs";
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(RunnerTest, CancelEndsARunningRun) {
  fake.SetMode(test::FakeMode::kHang);
  std::atomic<bool> cancelled{false};
  YtdlpLimits limits;
  limits.cancelled = &cancelled;
  Clock::time_point cancelledAt;
  // Cancels only after the helper's pid is logged, so the script is surely running and has already
  // spawned the helper.
  std::thread canceller([&] {
    test::WaitUntil([&] { return fake.HelperPid() != 0; });
    cancelledAt = Clock::now();
    cancelled = true;
  });
  const YtdlpResult result = RunYtdlp(VersionArguments(), limits);
  const auto ended = Clock::now();
  canceller.join();
  EXPECT_EQ(result.status, YtdlpStatus::kCancelled);
  // Cancel has to take effect within 3 s of the flag being set.
  EXPECT_LT(ended - cancelledAt, seconds(3));
  EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessEnded(fake.HelperPid()); }));
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(RunnerTest, EndOfSessionCancelsAndJoinsTheWorkers) {
  fake.SetMode(test::FakeMode::kHang);
  std::atomic<int> status{-1};
  // True here means the worker was accepted and started.
  ASSERT_TRUE(StartYtdlpWorker([&] { status = static_cast<int>(RunYtdlp(VersionArguments()).status); }));
  ASSERT_TRUE(test::WaitUntil([&] { return fake.HelperPid() != 0; }));
  const auto start = Clock::now();
  EXPECT_TRUE(EndYtdlpWork(seconds(5)));
  // EndYtdlpWork must cancel the hanging run rather than sit out its 5 s bound.
  EXPECT_LT(Clock::now() - start, seconds(3));
  EXPECT_EQ(status, static_cast<int>(YtdlpStatus::kCancelled));
  EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessEnded(fake.HelperPid()); }));
  EXPECT_TRUE(NoChildLeft());
  // Nothing new starts once the end has begun.
  EXPECT_FALSE(StartYtdlpWorker([] {}));
  EXPECT_EQ(RunYtdlp(VersionArguments()).status, YtdlpStatus::kCancelled);
  // The log holds only the first run; the refused worker and the cancelled RunYtdlp never started
  // the fake.
  EXPECT_EQ(fake.Runs().size(), 1u);
}

TEST_F(RunnerTest, HugeOutputIsBounded) {
  fake.SetMode(test::FakeMode::kHugeOutput);
  YtdlpLimits limits;
  // The script prints a 47-byte line forever, so 1 MiB holds about 22,000 lines and the output
  // stops at exactly the bound.
  limits.maxOutputBytes = 1 << 20;
  const YtdlpResult result = RunYtdlp(SearchArguments("x", 3), limits);
  EXPECT_EQ(result.status, YtdlpStatus::kTooMuchOutput);
  EXPECT_EQ(result.output.size(), size_t(1) << 20);
  EXPECT_TRUE(result.Lines().size() > 1000);
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(RunnerTest, FloodOfWarningsNeitherStallsNorGrows) {
  // About 20 MB of warnings on stderr, then one JSON line on stdout; the run must neither stall on
  // the full stderr pipe nor keep it all.
  fake.SetMode(test::FakeMode::kHugeErrors);
  const YtdlpResult result = RunYtdlp(SearchArguments("x", 3));
  ASSERT_TRUE(result.Ok()) << YtdlpStatusText(result.status);
  ASSERT_EQ(result.Lines().size(), 1u);
  EXPECT_EQ(result.Lines()[0], R"({"id":"aaaaaaaaaaa"})");
  EXPECT_LE(result.errorTail.size(), kErrorTailBytes);
  // The tail keeps the newest bytes, ending at the last line with no newline after it.
  EXPECT_EQ(result.errorTail.substr(result.errorTail.rfind('\n') + 1), "ERROR-FREE LAST LINE");
}

// A video id here is exactly 11 characters from letters, digits, '-' and '_'; a playlist id may be
// longer (10, 12 and 34 pass) but not 1 or 65 characters long.
TEST(YtdlpArgumentTest, IdsAreCheckedBeforeUse) {
  const struct {
    const char* id;
    bool video;
    bool playlist;
  } kCases[] = {
      {"dQw4w9WgXcQ", true, true},   {"a-b_c-d_e-f", true, true},
      {"dQw4w9WgXc", false, true},   {"dQw4w9WgXcQQ", false, true},
      {"../../etc/p", false, false}, {"dQw4w9WgXc%", false, false},
      {"-Q4w9WgXc Q", false, false}, {"dQw4w9WgX\xc3\xa9", false, false},
      {"", false, false},            {"P", false, false},
      {"PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf", false, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsValidVideoId(c.id), c.video) << c.id;
    EXPECT_EQ(IsValidPlaylistId(c.id), c.playlist) << c.id;
  }
  EXPECT_FALSE(IsValidPlaylistId(std::string(65, 'a')));
  EXPECT_FALSE(IsValidVideoId(std::string_view("dQw4w9W\0XcQ", 11)));
}

TEST(YtdlpArgumentTest, SanitizeAndEscape) {
  // Strips the characters " % & < > ^ | and keeps spaces, '-' and multibyte UTF-8.
  EXPECT_EQ(SanitizeYtdlpArgument("a\"b%c&d<e>f^g|h i-j"), "abcdefgh i-j");
  EXPECT_EQ(SanitizeYtdlpArgument("caf\xc3\xa9 \xe6\x97\xa5"), "caf\xc3\xa9 \xe6\x97\xa5");
  // Every '%' is doubled, so an existing "%%" becomes "%%%%".
  EXPECT_EQ(EscapeTemplateLiteral("100% /a%%b"), "100%% /a%%%%b");
  EXPECT_EQ(EscapeTemplateLiteral("plain"), "plain");
}

}  // namespace
}  // namespace tb::youtube
