#pragma once
// Helpers shared by the tests: a private temporary folder, running a fixture tool without a
// shell, whole-file reads and writes, and waiting on a condition.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tb::test {

// A new empty folder under $TMPDIR (or /tmp), removed with everything in it by RemoveTree.
std::string MakeTempDir(const std::string& tag);
void RemoveTree(const std::string& path);

// Runs argv[0] (looked up in PATH) with stdin from /dev/null and its output discarded unless
// `output` is given (stdout and stderr then land in it). Returns the exit code, -1 when it could
// not start or was killed, and kills it after `timeoutSeconds`.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr,
            int timeoutSeconds = 120);

// True when a program of that name is on PATH.
bool HasTool(const std::string& name);

// Sets (or, with a null value, unsets) an environment variable and puts back its old state when
// it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Limits the size of files this process writes while it lives; a write past it fails (EFBIG),
// as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long oldCurrent_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

// Runs `body` in a forked child, as the user "nobody" when the tests run as root (so file
// permissions apply), and returns its result, or -1 when the child did not end normally.
int RunUnprivileged(const std::function<int()>& body);

// A private D-Bus session bus with a Secret Service (gnome-keyring) whose login keyring is
// created and unlocked with a test password, everything kept under `dir`. On success
// DBUS_SESSION_BUS_ADDRESS of this process names the bus; start it before the first use of
// the session bus in the process.
struct SecretServiceSession {
  int busPid = -1;
  int keyringPid = -1;
  std::string address;
};
bool StartSecretServiceSession(const std::string& dir, SecretServiceSession& session,
                               std::string* why);
void StopSecretServiceSession(SecretServiceSession& session);

// Asks `done` every millisecond until it holds. False when it still does not after `limit`, a
// hang guard sized for a loaded machine, never a pass condition.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Counts the times any process opens `path` (inotify), so a test can wait until another side
// has got as far as opening it. The file must exist.
class FileOpenWatch {
 public:
  explicit FileOpenWatch(const std::string& path);
  ~FileOpenWatch();
  FileOpenWatch(const FileOpenWatch&) = delete;
  FileOpenWatch& operator=(const FileOpenWatch&) = delete;

  // True once `count` opens were seen since the watch began; false after `limit`.
  bool WaitForOpens(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  int Opens() const { return seen_; }

 private:
  int fd_ = -1;
  int seen_ = 0;
};

// The id of the calling thread, for WaitUntilThreadSleepsOnALock.
int ThisThreadId();

// True once thread `threadId` of this process sleeps in a futex wait (a mutex or a condition
// variable), as the kernel reports it, so a test can act only once another thread has got as
// far as waiting; false after `limit`. What it last saw, the thread's /proc syscall line, is
// left in `seen`.
bool WaitUntilThreadSleepsOnALock(int threadId, std::string& seen,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// True when `pid` is no longer running (gone, or a zombie waiting for its parent).
bool ProcessEnded(int pid);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tb::test
