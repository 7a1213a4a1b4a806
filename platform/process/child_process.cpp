// A bounded run is watched by a loop that reads both outputs as they come and checks the time
// bound and keepGoing every 50 ms. The group is always killed before its members are reaped:
// while the keeper, the group's leader, is an unreaped zombie its group id cannot be given to
// anyone else, so the kill only reaches what the run itself started.
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

extern char** environ;

namespace tb::process {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollStep{50};
// How long the outputs may stay open once the child itself has exited (a helper holding them).
constexpr std::chrono::milliseconds kAfterExitGrace{2000};

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  ~Pipe() {
    CloseWrite();
    CloseRead();
  }
};

// An output pipe: only our end waits for nothing, the child's writes block as they should.
bool OpenOutputPipe(Pipe& pipe) {
  if (!pipe.Open()) return false;
  fcntl(pipe.read, F_SETFL, fcntl(pipe.read, F_GETFL) | O_NONBLOCK);
  return true;
}

std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The child's signals as a freshly started program has them: none blocked, every action the
// default (the caller's handlers and the mask of the thread that starts it are not the child's).
void DefaultSignals(posix_spawnattr_t& attributes, short& flags) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
}

// In the keeper, a copy of a process that may have many threads: only async-signal-safe calls.
[[noreturn]] void KeepWatch(int watch) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  // It holds nothing of the caller's: no output a reader waits to see end, no other run's pipe.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (watch > 3) close_range(3, static_cast<unsigned>(watch) - 1, 0);
  close_range(static_cast<unsigned>(watch) + 1, ~0U, 0);
  // The write end is the caller's alone: this read ends when the caller closes it or ends.
  char byte;
  while (read(watch, &byte, 1) < 0 && errno == EINTR) {
  }
  if (getpgrp() == getpid()) kill(0, SIGKILL);
  _exit(0);
}

// The keeper, leading a new process group; its pid, or -1 with errno set.
pid_t StartKeeper(Pipe& watch) {
  const pid_t pid = fork();
  if (pid == 0) KeepWatch(watch.read);
  if (pid > 0) setpgid(pid, pid);  // also here, so the group exists before the child joins it
  watch.CloseRead();
  return pid;
}

pid_t SpawnInGroup(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, pid_t group, const Pipe& out, const Pipe& err,
                   int* error) {
  std::vector<char*> argv = ArgumentVector(program, arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setpgroup(&attributes, group);
  DefaultSignals(attributes, flags);
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  *error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: the child stays a zombie until the group has been killed.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads what is there; false once the pipe has ended.
bool Drain(int fd, std::string& into) {
  char block[16384];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got > 0) {
      into.append(block, static_cast<size_t>(got));
      if (got < static_cast<ssize_t>(sizeof block)) return true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Reads both outputs until the child and its outputs have ended, or the run must be ended; the
// reason it must, if so.
std::optional<ChildEnd> Watch(pid_t child, Pipe& out, Pipe& err, const ChildLimits& limits,
                              ChildResult& result) {
  const auto deadline = Clock::now() + limits.timeout;
  std::optional<Clock::time_point> exitedAt;
  for (;;) {
    if (limits.keepGoing && !limits.keepGoing()) return ChildEnd::kCancelled;
    const auto now = Clock::now();
    if (now >= deadline) return ChildEnd::kTimedOut;
    if (!exitedAt && HasExited(child)) exitedAt = now;
    const bool outputsEnded = out.read < 0 && err.read < 0;
    if (exitedAt && (outputsEnded || now >= *exitedAt + kAfterExitGrace)) return std::nullopt;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const int wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kPollStep.count()));
    if (outputsEnded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      continue;
    }
    if (poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      return ChildEnd::kCancelled;
    }
    if (out.read >= 0 && fds[0].revents != 0 && !Drain(out.read, result.output)) out.CloseRead();
    if (err.read >= 0 && fds[1].revents != 0 && !Drain(err.read, result.errorTail)) {
      err.CloseRead();
    }
    if (result.errorTail.size() > 2 * limits.errorTailBytes) {
      result.errorTail.erase(0, result.errorTail.size() - limits.errorTailBytes);
    }
    if (result.output.size() > limits.maxOutputBytes) return ChildEnd::kTooMuchOutput;
  }
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const ChildLimits& limits) {
  ChildResult result;
  if (limits.keepGoing && !limits.keepGoing()) {
    result.end = ChildEnd::kCancelled;
    return result;
  }
  Pipe out;
  Pipe err;
  Pipe watch;
  if (!OpenOutputPipe(out) || !OpenOutputPipe(err) || !watch.Open()) {
    result.startError = errno;
    return result;
  }
  const pid_t keeper = StartKeeper(watch);
  if (keeper < 0) {
    result.startError = errno;
    return result;
  }
  const pid_t child =
      SpawnInGroup(program, arguments, folder, keeper, out, err, &result.startError);
  out.CloseWrite();
  err.CloseWrite();
  const std::optional<ChildEnd> killedFor =
      child < 0 ? std::optional(ChildEnd::kStartFailed) : Watch(child, out, err, limits, result);
  kill(-keeper, SIGKILL);
  const int status = child < 0 ? 0 : Reap(child);
  Reap(keeper);
  if (killedFor) {
    result.end = *killedFor;
    if (*killedFor == ChildEnd::kTooMuchOutput) result.output.resize(limits.maxOutputBytes);
  } else if (WIFEXITED(status)) {
    result.end = ChildEnd::kExited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.end = ChildEnd::kSignalled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

pid_t StartDetachedChild(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& outputPath) {
  std::vector<char*> argv = ArgumentVector(program, arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSID;
  DefaultSignals(attributes, flags);
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

std::optional<int> WaitForDetachedChild(pid_t pid, std::chrono::milliseconds bound,
                                        const std::function<bool()>& keepGoing) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;  // not ours, or reaped already
    if (Clock::now() >= deadline || (keepGoing && !keepGoing())) return std::nullopt;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace tb::process
