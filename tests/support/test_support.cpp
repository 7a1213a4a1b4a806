/*
 * Process, file and timing helpers for the tests. RunTool and the internal SpawnWith start
 * programs with posix_spawnp and wire stdin and stdout to /dev/null or to pipes. RunTool polls for
 * exit and a deadline while draining the output, whereas SpawnWith leaves its child running for
 * EndProcess to stop. StartSecretServiceSession chains these: it spawns dbus-daemon and reads its
 * address, spawns gnome-keyring-daemon on that bus, then probes with dbus-send until the secrets
 * name is owned. ScopedEnv, FileOpenWatch and FileSizeLimit undo or release in their destructors
 * what their constructors set up, and the wait helpers poll the kernel's /proc and inotify views.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace tb::test {

std::string MakeTempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created path, e.g.
  // "/tmp/tb-dl-a1B2c3" for tag "dl"; an empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tb-" + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Errors are dropped, so removing a path that is already gone is not a failure.
  std::filesystem::remove_all(path, ignored);
}

int RunTool(const std::vector<std::string>& argv, std::string* output, int timeoutSeconds) {
  std::vector<char*> args;
  // The spawn API takes non-const char*, and argv outlives the spawn, so pointing into its strings
  // is enough.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  // Without output no pipe is made and the child writes to /dev/null; close-on-exec keeps the read
  // end out of the child.
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // stdout and stderr share one pipe, so their text interleaves in the order the child writes
    // it.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Dropping the parent's write end lets read return 0 once every writer in the child has closed
  // the pipe.
  if (output) close(pipeFds[1]);
  if (rc != 0) {
    if (output) close(pipeFds[0]);
    return -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (output) {
    // Non-blocking, so draining inside the wait loop never stalls while the child runs; read then
    // returns -1 whenever nothing is waiting.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  }
  int status = 0;
  // Draining on every pass keeps a chatty child from filling the pipe buffer and blocking in
  // write, which would keep it from exiting before the deadline.
  for (;;) {
    if (output) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // Past the deadline the child is killed and reaped, leaving no zombie, and -1 is returned
      // with whatever output was collected so far.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      if (output) close(pipeFds[0]);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last drain picks up what the child wrote between the final read and its exit.
  if (output) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    close(pipeFds[0]);
  }
  // A child ended by a signal has no exit code, so it reports -1, the same as a failure to start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH gives no directories and so false; empty entries are skipped rather than read as
  // the current folder.
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied now, because setenv on the same name may invalidate the pointer getenv
  // returned.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  // An empty old_ means the variable was unset before, so it is unset again rather than set to an
  // empty string.
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const bool root = geteuid() == 0;
    // Supplementary groups go first, and setgid must precede setuid, since after setuid the
    // process may no longer change its group; any failure exits with 125 so body never runs as
    // root.
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    // _exit skips atexit handlers and static destructors in the child, which would otherwise run
    // the parent's teardown a second time.
    _exit(body());
  }
  int status = 0;
  // body's result comes back as an exit status, so only its low 8 bits survive, e.g. 256 reads as
  // 0.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Starts argv with the given environment additions; stdin from `input` (a pipe written and
// closed here) and stdout into `output` (the first line read back) when asked.
pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                const std::string* input, std::string* firstLine) {
  // The additions replace inherited variables of the same name.
  auto overridden = [&](std::string_view entry) {
    for (const std::string& e : extraEnv) {
      // Names are compared up to and including '=', so "HOME=" does not match "HOMEPATH=".
      if (entry.substr(0, entry.find('=') + 1) == e.substr(0, e.find('=') + 1)) return true;
    }
    return false;
  };
  std::vector<std::string> envText;
  // The child receives this rebuilt environment rather than the inherited one, with the additions
  // appended after the kept variables.
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) envText.emplace_back(*e);
  }
  for (const std::string& e : extraEnv) envText.push_back(e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // in[1] stays in the parent, which writes the whole input after the spawn and then closes it.
  if (input && pipe2(in, O_CLOEXEC) != 0) return -1;
  if (firstLine && pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (firstLine) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // stderr always goes to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    close(in[0]);
    if (rc == 0) (void)!write(in[1], input->data(), input->size());
    // Closing the write end gives the child end of file on stdin after the input.
    close(in[1]);
  }
  if (firstLine) {
    close(out[1]);
    char c;
    while (rc == 0 && read(out[0], &c, 1) == 1 && c != '\n') *firstLine += c;
    close(out[0]);
  }
  // On a failed spawn the pipes are already closed here, so callers only test the pid.
  return rc == 0 ? pid : -1;
}

void EndProcess(int& pid) {
  if (pid <= 0) return;
  // SIGCONT first so a stopped process can act on SIGTERM; it then gets up to 200 × 10 ms = 2 s
  // before SIGKILL.
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Resetting to -1 makes a second call, such as fail() after an earlier stop, do nothing.
  pid = -1;
}

}  // namespace

bool StartSecretServiceSession(const std::string& dir, SecretServiceSession& session,
                               std::string* why) {
  // Every failure path stops whatever was already spawned, so a half-started session leaves no
  // processes behind.
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    StopSecretServiceSession(session);
    return false;
  };
  if (!HasTool("dbus-daemon") || !HasTool("gnome-keyring-daemon") || !HasTool("dbus-send")) {
    return fail("dbus-daemon, dbus-send or gnome-keyring-daemon is not installed");
  }
  session.busPid = SpawnWith({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {},
                             nullptr, &session.address);
  if (session.busPid < 0 || session.address.empty()) return fail("dbus-daemon did not start");
  const std::string runtime = dir + "/runtime";
  std::filesystem::create_directories(runtime);
  // owner_all leaves the runtime folder at 0700, readable only by its owner, as XDG_RUNTIME_DIR
  // expects.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + session.address,
                                        "HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
                                        "XDG_RUNTIME_DIR=" + runtime};
  // Fed on the daemon's stdin; with --unlock it creates or unlocks the login keyring under dir.
  const std::string password = "test-password";
  session.keyringPid = SpawnWith(
      {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
      &password, nullptr);
  if (session.keyringPid < 0) return fail("gnome-keyring-daemon did not start");
  // Set in this process too, so the dbus-send probes below and any later session-bus client in the
  // test reach the private bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
  // Up to 300 probes 100 ms apart, about 30 s plus each probe's own run time, before giving up.
  for (int i = 0; i < 300; ++i) {
    std::string reply;
    RunTool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
            &reply, 10);
    // Any reply without "boolean true", including an error or a probe that timed out, keeps
    // polling.
    if (reply.find("boolean true") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fail("gnome-keyring-daemon never took the Secret Service name");
}

void StopSecretServiceSession(SecretServiceSession& session) {
  // The keyring is stopped before the bus it is connected to.
  EndProcess(session.keyringPid);
  EndProcess(session.busPid);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is checked only after a false answer, so done is always asked at least once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

FileOpenWatch::FileOpenWatch(const std::string& path)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // A path that does not exist makes add_watch fail; fd_ -1 then makes WaitForOpens return false
  // at once unless count is at most seen_.
  if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

FileOpenWatch::~FileOpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileOpenWatch::WaitForOpens(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Aligned for inotify_event because events are read in place through a cast.
  alignas(inotify_event) char buffer[4096];
  while (fd_ >= 0 && seen_ < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    // Timeouts and interrupted polls loop back, recompute the time left and end the wait on the
    // deadline check above.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    // One read may hold several events, each the fixed header plus len bytes of name, so stepping
    // by both reaches the next one.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++seen_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // seen_ keeps counting across calls, so count is a total since construction, not a number per
  // call.
  return seen_ >= count;
}

// gettid gives the kernel thread id used under /proc/self/task, which std::thread::id does not
// provide.
int ThisThreadId() { return static_cast<int>(gettid()); }

bool WaitUntilThreadSleepsOnALock(int threadId, std::string& seen,
                                  std::chrono::milliseconds limit) {
  // The file begins with the number of the system call the thread is blocked in, followed by its
  // arguments.
  const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/syscall";
  // The trailing space keeps a shorter number from matching a longer one that starts with the same
  // digits.
  const std::string futex = std::to_string(SYS_futex) + " ";
  return WaitUntil(
      [&] {
        seen = ReadWholeFile(path);
        return seen.compare(0, futex.size(), futex) == 0;
      },
      limit);
}

bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  // A missing stat file means the process is gone and reaped.
  if (!std::getline(stat, all)) return true;
  const size_t close = all.rfind(')');
  // The state letter follows ") " after the command name, and rfind copes with a name that itself
  // contains ')', e.g. "12 (a) b) Z 1" yields 'Z'.
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A missing file yields an empty string, since the stream reads nothing.
  return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  oldCurrent_ = limit.rlim_cur;
  // SIGXFSZ's default action kills the process; ignoring it turns an oversize write into an EFBIG
  // failure, and the old handler is kept for the destructor.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes; the hard limit stays as read, so the destructor can raise the
  // soft limit back.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  // Limits are read again and only the soft one is restored before the handler.
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = oldCurrent_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace tb::test
