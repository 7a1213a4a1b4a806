#pragma once
// The one way the program runs another program.
//
// Offers:
//  - RunChild: one bounded run. The program gets an argument vector, never a shell; stdin is
//    /dev/null, every other descriptor but its two outputs is closed, its signal mask and actions
//    are the defaults, and it starts in the working folder given. It runs in a process group of
//    its own, so a signal meant for the caller (a Ctrl+C in a terminal) does not reach it; that
//    group also holds a small keeper process forked from the caller, which watches a pipe only
//    the caller holds and kills the whole group when the caller ends, however it ends (a kill -9
//    included), so nothing the child started outlives the caller. Standard output and standard
//    error are read apart and at once, so neither pipe can fill up and stall the child. The run
//    is bounded in time and in output; at its bound, when `keepGoing` says no, or once the child
//    has exited, the whole group is killed and reaped, so the kill reaches what the child left
//    running. The result says how it ended.
//  - StartDetachedChild: a program meant to outlive the caller (the update's install script), in
//    a session of its own, its outputs appended to a file; not bounded, not waited for.
//  - WaitForDetachedChild: a bounded look at whether such a child has ended, and how.
//  - FindOnPath: where PATH has a program.
//
// Blocking: RunChild blocks until the run has ended (call it on a worker, never on the UI
// thread). Any thread; runs on several threads at once are independent. Nothing else in the
// process may reap children it did not start (waitpid(-1)): RunChild reaps its own.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::process {

enum class ChildEnd {
  kExited,         // exited on its own: see exitCode
  kSignalled,      // died of a signal it did not get from us: see signal
  kStartFailed,    // it could not be started (missing, not a program, no permission): startError
  kTimedOut,       // still running at its time bound: killed
  kCancelled,      // keepGoing said no: killed
  kTooMuchOutput,  // wrote more than its output bound to standard output: killed
};

struct ChildLimits {
  std::chrono::milliseconds timeout{120000};
  size_t maxOutputBytes = size_t(32) << 20;
  // At least this much of the end of standard error is kept; what came before may be dropped.
  size_t errorTailBytes = 8192;
  // Checked about every 50 ms; false ends the run with kCancelled.
  std::function<bool()> keepGoing;
};

struct ChildResult {
  ChildEnd end = ChildEnd::kStartFailed;
  int exitCode = -1;   // with kExited
  int signal = 0;      // with kSignalled
  int startError = 0;  // errno's value with kStartFailed
  std::string output;  // standard output; cut at maxOutputBytes with kTooMuchOutput
  std::string errorTail;  // the end of standard error (see errorTailBytes)

  bool Succeeded() const { return end == ChildEnd::kExited && exitCode == 0; }
};

// Runs `program` (a path: no PATH search) with `arguments` after argv[0] (which is `program`), in
// `folder` ("" for the caller's own).
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const ChildLimits& limits);

// Starts `program` with `arguments` in a new session, stdin /dev/null, standard output and error
// appended to `outputPath` (created 0600). Its pid, or -1 with errno set.
pid_t StartDetachedChild(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& outputPath);

// Waits until the detached child `pid` has ended, at most `bound` and while `keepGoing` (if given)
// says yes: its wait status once it has ended (it is reaped then), nothing while it still runs.
// Blocks: a worker's call.
std::optional<int> WaitForDetachedChild(pid_t pid, std::chrono::milliseconds bound,
                                        const std::function<bool()>& keepGoing = {});

// The first executable regular file `name` in an absolute folder of PATH (a folder that is not
// absolute is skipped, so the current folder never supplies a program); "" when there is none.
std::string FindOnPath(std::string_view name);

}  // namespace tb::process
