// One yt-dlp run is one bounded child (platform/process), cancelled by its caller or by the end
// of the session.
#include "youtube/ytdlp/ytdlp_runner.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/log.h"
#include "app/settings.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/process/child_process.h"
#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace tb::youtube {
namespace {

constexpr char kVideoSite[] = "https://www.youtube.com";
// A yt-dlp format selector whose '/'-separated alternatives are tried left to right: the best
// audio in an m4a container, else the best AAC audio, else the fixed format code 140.
constexpr char kCacheFormat[] = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";

// Set only by EndYtdlpWork and cleared only by ResetYtdlpWorkForTests; RunYtdlp, each run's
// keepGoing and StartYtdlpWorker read it without taking a lock.
std::atomic<bool> g_ending{false};

// The token of every yt-dlp job: dropped when the work ends, made anew by the tests' reset.
std::mutex g_ownerLock;
TaskToken g_owner;

// Hands out a copy taken under g_ownerLock, so a worker start or the end never reads g_owner while
// the tests' reset is replacing it.
TaskToken Owner() {
  std::lock_guard lock(g_ownerLock);
  return g_owner;
}

// The last lines of standard error, at most kErrorTailLines and kErrorTailBytes.
std::string ErrorTail(const std::string& err) {
  std::vector<std::string_view> lines;
  std::string_view rest(err);
  // A last piece without a line end is kept here, unlike in YtdlpResult::Lines, because standard
  // error matters even when the run was killed mid-line.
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
  // Cuts from the front so the newest text survives: a 3000-byte tail loses its first 952 bytes.
  if (tail.size() > kErrorTailBytes) tail.erase(0, tail.size() - kErrorTailBytes);
  return tail;
}

// True for an empty id, since all_of holds on an empty range, so both id checks test the length
// before the alphabet.
bool InAlphabet(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The two flags put --no-overwrites before or after --embed-chapters: the cache download passes
// neither, the refresh passes the second and DownloadArguments passes the first.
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
    // Without a line end, the rest is kept below only for a run that ended kOk. With output
    // "a\nb", a cancelled run yields ["a"] and a successful one yields ["a", "b"].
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
  // Checked before the lookup, so once the session is ending every call answers kCancelled without
  // touching the file system.
  if (g_ending) {
    result.status = YtdlpStatus::kCancelled;
    return result;
  }
  // The result still carries its default status, kNotAvailable.
  if (!IsYtdlpAvailable()) return result;
  std::vector<std::string> args = {"--ignore-config"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  process::ChildLimits childLimits;
  childLimits.timeout = limits.timeout;
  childLimits.maxOutputBytes = limits.maxOutputBytes;
  // Polled by the child runner during the run. It captures the caller's pointer, so the flag it
  // points to must outlive this call. Either the session's end or the caller's flag stops the run.
  childLimits.keepGoing = [cancelled = limits.cancelled] {
    return !g_ending && !(cancelled && *cancelled);
  };
  process::ChildResult run = process::RunChild(WideToPath(GetYtdlpPath()), args,
                                               WideToPath(GetExeFolder()), childLimits);
  result.output = std::move(run.output);
  result.errorTail = ErrorTail(run.errorTail);
  switch (run.end) {
    case process::ChildEnd::kExited:
      result.exitCode = run.exitCode;
      result.status = run.exitCode == 0 ? YtdlpStatus::kOk : YtdlpStatus::kFailed;
      break;
    case process::ChildEnd::kSignalled:
      result.signal = run.signal;
      result.status = YtdlpStatus::kFailed;
      break;
    // Returns early so a start failure is logged once, with the system's error text, and not again
    // by the general failure log below.
    case process::ChildEnd::kStartFailed:
      LogWrite("YT", std::string("yt-dlp did not start: ") + std::strerror(run.startError));
      result.status = YtdlpStatus::kStartFailed;
      return result;
    case process::ChildEnd::kTimedOut: result.status = YtdlpStatus::kTimedOut; break;
    case process::ChildEnd::kCancelled: result.status = YtdlpStatus::kCancelled; break;
    case process::ChildEnd::kTooMuchOutput: result.status = YtdlpStatus::kTooMuchOutput; break;
  }
  // A cancel is logged by no one, while every other failure is logged with its error tail cleaned
  // and capped.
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
  // Reached only for a value outside the enumerators.
  return "";
}

std::wstring YtdlpFailureMessage(const YtdlpResult& result) {
  return result.Ok() ? std::wstring() : Tr(YtdlpStatusText(result.status));
}

bool StartYtdlpWorker(std::function<void()> work) {
  if (g_ending) return false;
  // The runner's TaskStop is ignored: the work is stopped through g_ending, which makes each
  // RunYtdlp inside it end as cancelled.
  return RunTask(Owner(), [work = std::move(work)](TaskStop) { work(); });
}

bool YtdlpWorkEnding() { return g_ending; }

// g_ending is set first, so new workers and runs are refused and running children see keepGoing
// turn false before the owner token is dropped and waited for.
bool EndYtdlpWork(std::chrono::milliseconds bound) {
  g_ending = true;
  const TaskToken owner = Owner();
  owner.Drop();
  return WaitForTasksOf(owner, bound);
}

void ResetYtdlpWorkForTests() {
  std::lock_guard lock(g_ownerLock);
  g_owner = TaskToken();
  g_ending = false;
}

bool IsValidVideoId(std::string_view id) { return id.size() == 11 && InAlphabet(id); }

bool IsValidPlaylistId(std::string_view id) {
  return id.size() >= 2 && id.size() <= 64 && InAlphabet(id);
}

std::string SanitizeYtdlpArgument(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Deletes the characters and does not replace them: "a&b|c" becomes "abc".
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
  // The count is raised to at least 1, so a count of 0 gives "ytsearch1:<query>".
  return {"--flat-playlist", "--dump-json",
          "ytsearch" + std::to_string(std::max(1, count)) + ":" + SanitizeYtdlpArgument(query)};
}

std::vector<std::string> PlaylistArguments(std::string_view playlistId) {
  return {"--flat-playlist", "--dump-json", PlaylistUrl(playlistId)};
}

std::vector<std::string> CacheDownloadArguments(const std::string& folder,
                                                std::string_view videoId) {
  const std::string name = folder + "/yt-" + std::string(videoId);
  // Only the literal part is escaped, and ".%(ext)s" is appended afterwards for yt-dlp to fill. A
  // folder "/c/50%" gives "/c/50%%/yt-<id>.%(ext)s".
  return AudioArguments(EscapeTemplateLiteral(name) + ".%(ext)s", videoId, false, false);
}

std::vector<std::string> CacheRefreshArguments(const std::string& folder,
                                               std::string_view videoId) {
  const std::string name = folder + "/yt-" + std::string(videoId) + ".refresh";
  return AudioArguments(EscapeTemplateLiteral(name) + ".%(ext)s", videoId, false, true);
}

std::vector<std::string> DownloadArguments(const std::string& folder, const std::string& name,
                                           std::string_view videoId) {
  // The folder and the name are joined before escaping, so a '%' in either is doubled.
  return AudioArguments(EscapeTemplateLiteral(folder + "/" + name) + ".%(ext)s", videoId, true,
                        false);
}

std::vector<std::string> VersionArguments() { return {"--version"}; }

}  // namespace tb::youtube
