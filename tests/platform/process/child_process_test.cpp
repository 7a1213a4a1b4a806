// Bounded child processes run for real through /bin/sh scripts given as arguments: what the
// child gets (its arguments, stdin, folder, group, descriptors, signals), how a run ends (exit,
// signal, no start, its time bound, a flood of output, a cancel), and that nothing it started
// outlives its caller, even one killed with SIGKILL.
#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace tb::process {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Holds only when the test process has no child left at all, running or unreaped: waitpid returns
// -1 with ECHILD then, and 0 or a pid while any child still exists.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Runs `script` with /bin/sh -c; "sh" fills $0, so the strings in `more` become $1, $2 and on,
// e.g. {pids} makes "$1" the pids file.
ChildResult Shell(const std::string& script, const ChildLimits& limits = {},
                  std::vector<std::string> more = {}, const std::string& folder = "") {
  std::vector<std::string> arguments = {"-c", script, "sh"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunChild("/bin/sh", arguments, folder, limits);
}

// Splits on newlines; a trailing newline adds no empty last line, and a last line without one is
// still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pids a script wrote to `path` as one line, once the line is whole.
std::vector<int> PidsWritten(const std::string& path, size_t count) {
  std::vector<int> pids;
  if (!test::WaitUntil([&] {
        const std::string text = std::filesystem::exists(path) ? test::ReadWholeFile(path) : "";
        // An echo may be caught half-written, so a text not yet ending in a newline is read again
        // on the next try instead of being parsed short.
        if (text.empty() || text.back() != '\n') return false;
        std::istringstream in(text);
        pids.clear();
        // Cleared on each try, since the predicate runs again until the count matches.
        for (int pid = 0; in >> pid;) pids.push_back(pid);
        return pids.size() == count;
      })) {
    // On a wait that ran out, an empty vector goes back, so the caller's size assertion fails
    // instead of using a partial list.
    pids.clear();
  }
  return pids;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("child-process"); }
  void TearDown() override {
    // Every RunChild here must have reaped all it started, and the tests that fork or detach reap
    // their own processes before this check.
    EXPECT_TRUE(NoChildLeft());
    test::RemoveTree(dir_);
  }
  std::string dir_;
};

TEST_F(ChildProcessTest, HowARunEnds) {
  const std::string notAProgram = dir_ + "/not a program";
  test::WriteWholeFile(notAProgram, "plain text\n");  // mode 0600: not executable
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    ChildEnd end;
    int exitCode;
    int signal;
    int startError;
    const char* output;
    const char* errorTail;
  } kCases[] = {
      {"exit code and both outputs apart", "/bin/sh",
       {"-c", "echo out; echo err >&2; echo \"é 日本 '$1'\"; exit 3", "sh", "a b; $(x)"},
       ChildEnd::kExited, 3, 0, 0, "out\né 日本 'a b; $(x)'\n", "err\n"},
      {"success", "/bin/sh", {"-c", "printf done"}, ChildEnd::kExited, 0, 0, 0, "done", ""},
      {"a signal of its own", "/bin/sh", {"-c", "kill -TERM $$"}, ChildEnd::kSignalled, -1,
       SIGTERM, 0, "", ""},
      {"no such program", dir_ + "/missing", {}, ChildEnd::kStartFailed, -1, 0, ENOENT, "", ""},
      {"not a program", notAProgram, {}, ChildEnd::kStartFailed, -1, 0, EACCES, "", ""},
  };
  // Each case runs RunChild directly, with no folder and default limits.
  for (const auto& c : kCases) {
    const ChildResult result = RunChild(c.program, c.arguments, "", {});
    EXPECT_EQ(result.end, c.end) << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(result.signal, c.signal) << c.what;
    EXPECT_EQ(result.startError, c.startError) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
    EXPECT_EQ(result.errorTail, c.errorTail) << c.what;
    // Succeeded must agree with a plain exit of code 0 and no other end.
    EXPECT_EQ(result.Succeeded(), c.end == ChildEnd::kExited && c.exitCode == 0) << c.what;
  }
}

TEST_F(ChildProcessTest, TheChildStartsClean) {
  const std::string folder = dir_ + "/Téléchargements 日本";
  std::filesystem::create_directories(folder);
  // A blocked signal in the caller's thread and an open descriptor without close-on-exec are
  // the caller's, not the child's.
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // SIGUSR1 stays blocked in this thread until after the run; the child's SigBlk line of all zeros
  // shows its mask starts empty.
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  // dup leaves the new descriptor without close-on-exec, so only the child's own setup can keep it
  // out of its list.
  const int inherited = dup(1);
  const ChildResult result = Shell(
      "readlink /proc/$$/fd/0; pwd; cut -d' ' -f5 /proc/$$/stat; grep SigBlk /proc/self/status;"
      " ls /proc/$$/fd",
      {}, {}, folder);
  // Both are restored before any ASSERT can return early and leave them behind.
  close(inherited);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(result.Succeeded()) << result.errorTail;
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_GE(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[1], folder);
  // Field 5 of /proc/PID/stat is the process group, read for the shell itself through $$.
  EXPECT_NE(std::stoi(lines[2]), getpgrp()) << "a process group of its own";
  EXPECT_EQ(lines[3], "SigBlk:\t0000000000000000");
  // Everything after the four checked lines is the ls listing of the shell's descriptors.
  const std::vector<std::string> descriptors(lines.begin() + 4, lines.end());
  EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"})) << result.output;
}

TEST_F(ChildProcessTest, AHangEndsAtItsBoundWithWhatItStarted) {
  ChildLimits limits;
  limits.timeout = milliseconds(1000);
  const std::string pids = dir_ + "/pids";
  const auto start = Clock::now();
  // The backgrounded sleep's pid goes to "$1" and `wait` holds the shell, so only the time bound
  // ends the run, and the helper must end with it.
  const ChildResult result = Shell("sleep 1000 & echo $! > \"$1\"; wait", limits, {pids});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.end, ChildEnd::kTimedOut);
  EXPECT_GE(took, milliseconds(1000));
  // Ten seconds is a generous ceiling over the one-second bound for a loaded machine.
  EXPECT_LT(took, seconds(10));
  const std::vector<int> helper = PidsWritten(pids, 1);
  ASSERT_EQ(helper.size(), 1u);
  EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessEnded(helper[0]); }, seconds(2)))
      << "its helper " << helper[0] << " still runs";
}

TEST_F(ChildProcessTest, AFloodOfOutputIsBounded) {
  ChildLimits limits;
  limits.maxOutputBytes = 1 << 20;
  // yes writes without end, so output stops at exactly 1 << 20 = 1048576 bytes, starting with the
  // 17 bytes of one line.
  const ChildResult flood = RunChild("/usr/bin/yes", {"a line of output"}, "", limits);
  EXPECT_EQ(flood.end, ChildEnd::kTooMuchOutput);
  EXPECT_EQ(flood.output.size(), size_t(1) << 20);
  EXPECT_EQ(flood.output.substr(0, 17), "a line of output\n");

  // A flood on standard error neither stalls the child nor grows without bound.
  limits.errorTailBytes = 4096;
  // 20,000,000 bytes go to standard error; the run only finishes if they are drained, and the kept
  // tail lies between 4096 and 8192 bytes and ends with the 11 bytes "last words\n".
  const ChildResult warnings = Shell(
      "head -c 20000000 /dev/zero | tr '\\0' w >&2; echo; echo last words >&2; echo done", limits);
  ASSERT_TRUE(warnings.Succeeded()) << warnings.exitCode;
  // The lone echo writes just a newline, hence the leading "\n".
  EXPECT_EQ(warnings.output, "\ndone\n");
  EXPECT_GE(warnings.errorTail.size(), 4096u);
  EXPECT_LE(warnings.errorTail.size(), 2u * 4096u);
  EXPECT_EQ(warnings.errorTail.substr(warnings.errorTail.size() - 11), "last words\n");
}

TEST_F(ChildProcessTest, ACancelEndsTheRun) {
  const std::string pids = dir_ + "/pids";
  std::atomic<bool> cancelled{false};
  ChildLimits limits;
  limits.keepGoing = [&] { return !cancelled; };
  Clock::time_point cancelledAt;
  std::thread canceller([&] {
    // The cancel waits for the pid file, so it comes only once the child has really started.
    PidsWritten(pids, 1);
    cancelledAt = Clock::now();
    cancelled = true;
  });
  const ChildResult result = Shell("echo $$ > \"$1\"; sleep 1000", limits, {pids});
  const auto ended = Clock::now();
  canceller.join();
  EXPECT_EQ(result.end, ChildEnd::kCancelled);
  EXPECT_LT(ended - cancelledAt, seconds(3));
  // Asked to stop before it starts: it never does.
  EXPECT_EQ(Shell("echo started > \"$1\"", limits, {dir_ + "/never"}).end, ChildEnd::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/never"));
}

TEST_F(ChildProcessTest, NothingOutlivesACallerKilledWithSigkill) {
  const std::string pids = dir_ + "/pids";
  // A forked caller runs the child, so that the caller itself can be killed without the test
  // process dying.
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ChildLimits limits;
    limits.timeout = seconds(120);
    Shell("sleep 1000 & echo $$ $! > \"$1\"; wait", limits, {pids});
    // _exit leaves the forked copy without running the test framework's exit handlers.
    _exit(0);
  }
  const std::vector<int> started = PidsWritten(pids, 2);
  kill(caller, SIGKILL);
  // Reaping the killed caller keeps the TearDown check true.
  waitpid(caller, nullptr, 0);
  ASSERT_EQ(started.size(), 2u) << "the child and its helper";
  for (const int pid : started) {
    EXPECT_TRUE(test::WaitUntil([&] { return test::ProcessEnded(pid); }, seconds(1)))
        << pid << " still runs a second after its caller was killed";
  }
}

TEST_F(ChildProcessTest, ADetachedChildHasASessionOfItsOwn) {
  const std::string log = dir_ + "/update log";
  test::WriteWholeFile(log, "earlier\n");
  const pid_t pid = StartDetachedChild(
      "/bin/sh", {"-c", "cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/0; echo err >&2"}, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::ReadWholeFile(log), "earlier\n" + std::to_string(pid) + "\n/dev/null\nerr\n");
  // errno is cleared so that ENOENT can only come from the failed start.
  errno = 0;
  EXPECT_EQ(StartDetachedChild(dir_ + "/missing", {}, log), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ChildProcessTest, ADetachedChildIsWaitedForWithinABound) {
  const pid_t failing = StartDetachedChild("/bin/sh", {"-c", "exit 3"}, "/dev/null");
  ASSERT_GT(failing, 0);
  // The status is a raw wait status, read with WIFEXITED and WEXITSTATUS.
  const std::optional<int> status = WaitForDetachedChild(failing, seconds(10));
  ASSERT_TRUE(status.has_value()) << "a child that exits at once still runs after 10 s";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);

  const pid_t lasting = StartDetachedChild("/bin/sleep", {"30"}, "/dev/null");
  ASSERT_GT(lasting, 0);
  const auto start = Clock::now();
  EXPECT_FALSE(WaitForDetachedChild(lasting, milliseconds(200)).has_value());
  std::atomic<bool> wanted = false;
  // The callback returns false at once, which must end a wait of 30 s right away.
  EXPECT_FALSE(WaitForDetachedChild(lasting, seconds(30), [&] { return wanted.load(); }));
  EXPECT_LT(Clock::now() - start, seconds(5)) << "neither its bound nor a cancel ended the wait";
  kill(lasting, SIGKILL);
  // After SIGKILL the wait reaps the child and reports it signalled.
  const std::optional<int> killed = WaitForDetachedChild(lasting, seconds(10));
  ASSERT_TRUE(killed.has_value());
  EXPECT_TRUE(WIFSIGNALED(*killed));
}

}  // namespace
}  // namespace tb::process
