// One yt-dlp run: a child of its own process group with three pipes' worth of plumbing, watched
// by a loop that reads both outputs as they come and checks the bound, the cancel and the end of
// the session every 50 ms. The group is always killed before the child is reaped: while the
// child is an unreaped zombie its group id cannot be given to anyone else, so the kill can only
// reach what yt-dlp itself started (ffmpeg, a helper that outlived it).
#include "youtube/ytdlp/ytdlp_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_locate.h"

extern char** environ;

namespace tb::youtube {
namespace {

constexpr std::chrono::milliseconds kPollStep{50};
// How long the outputs may stay open once yt-dlp itself has exited (a helper holding them).
constexpr std::chrono::milliseconds kAfterExitGrace{2000};
constexpr char kVideoSite[] = "https://www.youtube.com";
constexpr char kCacheFormat[] = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";

std::atomic<bool> g_ending{false};

struct Workers {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<int, std::thread> threads;
  std::vector<int> finished;  // ids whose work has returned, to be joined
  int nextId = 1;
};
Workers& TheWorkers() {
  static Workers* workers = new Workers;  // outlives every detached thread
  return *workers;
}

void JoinFinished(Workers& w, std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (int id : w.finished) {
    const auto it = w.threads.find(id);
    if (it == w.threads.end()) continue;
    done.push_back(std::move(it->second));
    w.threads.erase(it);
  }
  w.finished.clear();
  lock.unlock();
  for (std::thread& t : done) t.join();
  lock.lock();
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    // Only our end waits for nothing: the child's writes block as they should.
    fcntl(read, F_SETFL, fcntl(read, F_GETFL) | O_NONBLOCK);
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

// Starts `path` with `argv` in `folder`; the pid, or -1 with errno's value in `error`.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::string& folder,
            const Pipe& out, const Pipe& err, int* error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  *error = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: the child stays a zombie, so its group id stays ours until the reap.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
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

// The last lines of standard error, at most kErrorTailLines and kErrorTailBytes.
std::string ErrorTail(const std::string& err) {
  std::vector<std::string_view> lines;
  std::string_view rest(err);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  const size_t first = lines.size() > kErrorTailLines ? lines.size() - kErrorTailLines : 0;
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!tail.empty()) tail += '\n';
    tail += lines[i];
  }
  if (tail.size() > kErrorTailBytes) tail.erase(0, tail.size() - kErrorTailBytes);
  return tail;
}

bool InAlphabet(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::vector<std::string> AudioArguments(std::string outputTemplate, std::string_view videoId,
                                        bool noOverwritesFirst, bool noOverwritesAfter) {
  std::vector<std::string> args = {"-f", kCacheFormat, "--no-playlist", "--no-progress",
                                   "--no-warnings", "--quiet"};
  if (noOverwritesFirst) args.push_back("--no-overwrites");
  args.push_back("--embed-chapters");
  if (noOverwritesAfter) args.push_back("--no-overwrites");
  args.push_back("-o");
  args.push_back(std::move(outputTemplate));
  args.push_back(WatchUrl(videoId));
  return args;
}

}  // namespace

std::vector<std::string_view> YtdlpResult::Lines() const {
  std::vector<std::string_view> lines;
  std::string_view rest(output);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut off by the end of the run
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
  }
  if (!rest.empty() && status == YtdlpStatus::kOk) lines.push_back(rest);
  return lines;
}

YtdlpResult RunYtdlp(const std::vector<std::string>& arguments, const YtdlpLimits& limits) {
  YtdlpResult result;
  if (g_ending) {
    result.status = YtdlpStatus::kCancelled;
    return result;
  }
  if (!IsYtdlpAvailable()) return result;
  const std::string path = WideToPath(GetYtdlpPath());
  std::vector<std::string> args = {"--ignore-config"};
  args.insert(args.end(), arguments.begin(), arguments.end());

  Pipe out;
  Pipe err;
  int error = 0;
  pid_t pid = -1;
  if (out.Open() && err.Open()) {
    pid = Spawn(path, args, WideToPath(GetExeFolder()), out, err, &error);
  } else {
    error = errno;
  }
  out.CloseWrite();
  err.CloseWrite();
  if (pid < 0) {
    LogWrite("YT", std::string("yt-dlp did not start: ") + std::strerror(error));
    result.status = YtdlpStatus::kStartFailed;
    return result;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limits.timeout;
  Clock::time_point exitedAt{};
  bool exited = false;
  std::string errBytes;
  std::optional<YtdlpStatus> killedFor;
  for (;;) {
    if (g_ending || (limits.cancelled && *limits.cancelled)) {
      killedFor = YtdlpStatus::kCancelled;
      break;
    }
    if (Clock::now() >= deadline) {
      killedFor = YtdlpStatus::kTimedOut;
      break;
    }
    if (!exited && HasExited(pid)) {
      exited = true;
      exitedAt = Clock::now();
    }
    if (exited && ((out.read < 0 && err.read < 0) || Clock::now() >= exitedAt + kAfterExitGrace)) {
      break;
    }
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kPollStep.count()));
    if (poll(fds, 2, out.read < 0 && err.read < 0 ? 0 : wait) < 0 && errno != EINTR) break;
    if (out.read < 0 && err.read < 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (out.read >= 0 && fds[0].revents != 0 && !Drain(out.read, result.output)) out.CloseRead();
    if (err.read >= 0 && fds[1].revents != 0 && !Drain(err.read, errBytes)) err.CloseRead();
    if (errBytes.size() > 4 * kErrorTailBytes) errBytes.erase(0, errBytes.size() - 2 * kErrorTailBytes);
    if (result.output.size() > limits.maxOutputBytes) {
      killedFor = YtdlpStatus::kTooMuchOutput;
      break;
    }
  }
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.errorTail = ErrorTail(errBytes);
  if (killedFor) {
    result.status = *killedFor;
    if (*killedFor == YtdlpStatus::kTooMuchOutput) result.output.resize(limits.maxOutputBytes);
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    result.status = result.exitCode == 0 ? YtdlpStatus::kOk : YtdlpStatus::kFailed;
  } else {
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.status = YtdlpStatus::kFailed;
  }
  if (!result.Ok() && result.status != YtdlpStatus::kCancelled) {
    LogWrite("YT", std::string("yt-dlp run failed (") + YtdlpStatusText(result.status) + "): " +
                       text::CleanOutsideText(result.errorTail, text::kMaxLongTextChars));
  }
  return result;
}

const char* YtdlpStatusText(YtdlpStatus status) {
  switch (status) {
    case YtdlpStatus::kOk: return "";
    case YtdlpStatus::kNotAvailable:
      return "The YouTube extractor was not found. Please reinstall Tallowbrook.";
    case YtdlpStatus::kStartFailed:
      return "The YouTube extractor was found but failed to run. Please reinstall Tallowbrook.";
    case YtdlpStatus::kFailed: return "The YouTube extractor reported an error";
    case YtdlpStatus::kTimedOut: return "The YouTube extractor took too long";
    case YtdlpStatus::kCancelled: return "The YouTube extractor was stopped";
    case YtdlpStatus::kTooMuchOutput: return "The YouTube extractor's answer was too large";
  }
  return "";
}

std::wstring YtdlpFailureMessage(const YtdlpResult& result) {
  return result.Ok() ? std::wstring() : Tr(YtdlpStatusText(result.status));
}

bool StartYtdlpWorker(std::function<void()> work) {
  Workers& w = TheWorkers();
  std::unique_lock lock(w.mutex);
  if (g_ending) return false;
  JoinFinished(w, lock);
  const int id = w.nextId++;
  w.threads.emplace(id, std::thread([id, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      LogWrite("YT", std::string("worker failed: ") + e.what());
    }
    Workers& all = TheWorkers();
    std::lock_guard done(all.mutex);
    all.finished.push_back(id);
    all.ended.notify_all();
  }));
  return true;
}

bool YtdlpWorkEnding() { return g_ending; }

bool EndYtdlpWork(std::chrono::milliseconds bound) {
  g_ending = true;
  Workers& w = TheWorkers();
  std::unique_lock lock(w.mutex);
  const bool all = w.ended.wait_for(lock, bound, [&] { return w.finished.size() == w.threads.size(); });
  JoinFinished(w, lock);
  for (auto& [id, thread] : w.threads) thread.detach();
  w.threads.clear();
  return all;
}

void ResetYtdlpWorkForTests() { g_ending = false; }

bool IsValidVideoId(std::string_view id) { return id.size() == 11 && InAlphabet(id); }

bool IsValidPlaylistId(std::string_view id) {
  return id.size() >= 2 && id.size() <= 64 && InAlphabet(id);
}

std::string SanitizeYtdlpArgument(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\"%&<>^|").find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string EscapeTemplateLiteral(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string WatchUrl(std::string_view videoId) {
  return std::string(kVideoSite) + "/watch?v=" + std::string(videoId);
}

std::string PlaylistUrl(std::string_view playlistId) {
  return std::string(kVideoSite) + "/playlist?list=" + std::string(playlistId);
}

std::vector<std::string> SearchArguments(std::string_view query, int count) {
  return {"--flat-playlist", "--dump-json",
          "ytsearch" + std::to_string(std::max(1, count)) + ":" + SanitizeYtdlpArgument(query)};
}

std::vector<std::string> PlaylistArguments(std::string_view playlistId) {
  return {"--flat-playlist", "--dump-json", PlaylistUrl(playlistId)};
}

std::vector<std::string> CacheDownloadArguments(const std::string& folder, std::string_view videoId) {
  const std::string name = folder + "/yt-" + std::string(videoId);
  return AudioArguments(EscapeTemplateLiteral(name) + ".%(ext)s", videoId, false, false);
}

std::vector<std::string> CacheRefreshArguments(const std::string& folder, std::string_view videoId) {
  const std::string name = folder + "/yt-" + std::string(videoId) + ".refresh";
  return AudioArguments(EscapeTemplateLiteral(name) + ".%(ext)s", videoId, false, true);
}

std::vector<std::string> DownloadArguments(const std::string& folder, const std::string& name,
                                           std::string_view videoId) {
  return AudioArguments(EscapeTemplateLiteral(folder + "/" + name) + ".%(ext)s", videoId, true,
                        false);
}

std::vector<std::string> VersionArguments() { return {"--version"}; }

}  // namespace tb::youtube
