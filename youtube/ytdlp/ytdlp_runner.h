#pragma once
// Running yt-dlp, and the one table of every yt-dlp command line the program uses.
//
// Offers:
//  - RunYtdlp: one run of the located yt-dlp (g_ytdlpPath) as a bounded child process
//    (platform/process/child_process.h: an argument vector, never a shell; stdin /dev/null; a
//    process group of its own that ends with the program however it ends). "--ignore-config"
//    always comes first; the working folder is the program's own (the executable's folder). Its
//    standard output and standard error are read apart, so a warning never lands inside a JSON
//    line. The run is bounded in time and in output; at its bound, on a cancel, or at the end of
//    the session the whole group is killed and reaped. The result says how it ended: a failure
//    is never an empty success.
//    RunYtdlp blocks: call it on a worker (StartYtdlpWorker), never on the UI thread.
//  - StartYtdlpWorker / EndYtdlpWork: the task runner's jobs that run yt-dlp (and fetch for it),
//    waited for at the end of the YouTube work once every run in progress has been cancelled.
//  - the argument vectors of each use (search, playlist, cache download and refresh, download to
//    a folder, version), and the checks and escapes of what goes into them: video and playlist ids
//    are checked against yt-dlp's alphabet before they reach an argument or a path, and '%' in the
//    literal parts of an output template is doubled.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::youtube {

enum class YtdlpStatus {
  kOk,             // exited with code 0
  kNotAvailable,   // no yt-dlp located, or the located file is gone
  kStartFailed,    // it could not be started (not a program, no permission)
  kFailed,         // exited with another code, or died of a signal
  kTimedOut,       // still running at its time bound: killed
  kCancelled,      // cancelled by the caller or by the end of the session: killed
  kTooMuchOutput,  // printed more than its output bound: killed
};

struct YtdlpResult {
  YtdlpStatus status = YtdlpStatus::kNotAvailable;
  int exitCode = -1;      // when it exited; -1 otherwise
  int signal = 0;         // the signal that ended it on its own, 0 when none
  std::string output;     // standard output, as yt-dlp wrote it (UTF-8)
  std::string errorTail;  // the last lines of standard error (at most kErrorTailLines, raw)

  bool Ok() const { return status == YtdlpStatus::kOk; }
  // The complete lines of the output, without their line ends; empty lines skipped.
  std::vector<std::string_view> Lines() const;
};

inline constexpr int kErrorTailLines = 5;
inline constexpr size_t kErrorTailBytes = 2048;

struct YtdlpLimits {
  std::chrono::milliseconds timeout{120000};
  size_t maxOutputBytes = size_t(32) << 20;
  // When given, setting it ends the run within about 50 ms with kCancelled.
  const std::atomic<bool>* cancelled = nullptr;
};

// Runs the located yt-dlp with `arguments` (after "--ignore-config").
YtdlpResult RunYtdlp(const std::vector<std::string>& arguments, const YtdlpLimits& limits = {});

// The English key of a short text that says why a run failed ("" for kOk), for the caller to
// translate and speak together with the error tail.
const char* YtdlpStatusText(YtdlpStatus status);

// The message for a failed run: the translated status text alone. yt-dlp's own words (Python
// tracebacks, full paths) are no text for a listener: RunYtdlp writes them to the log. Empty for
// a run that succeeded.
std::wstring YtdlpFailureMessage(const YtdlpResult& result);

// Runs `work` as a job of the task runner, joined by EndYtdlpWork (or the runner's end). Once
// EndYtdlpWork has begun, the work does not start and false is returned.
bool StartYtdlpWorker(std::function<void()> work);

// True once EndYtdlpWork has begun: every run then ends at once as cancelled.
bool YtdlpWorkEnding();

// At the end of the session: cancels every run in progress (each kills and reaps its process
// group), refuses new work and joins the workers, waiting at most `bound`. True when all ended
// in time; the others are left to end with the process.
bool EndYtdlpWork(std::chrono::milliseconds bound);

// Lets work start again after EndYtdlpWork (tests only).
void ResetYtdlpWorkForTests();

// --- What goes onto a command line --------------------------------------------------------------

// A YouTube video id: exactly 11 characters of A-Z, a-z, 0-9, '_' and '-'.
bool IsValidVideoId(std::string_view id);
// A playlist id: 2 to 64 characters of the same alphabet.
bool IsValidPlaylistId(std::string_view id);

// `text` without the characters " % & < > ^ |, which never reach a yt-dlp argument or a URL.
std::string SanitizeYtdlpArgument(std::string_view text);

// A literal part of an output template with each '%' doubled, so yt-dlp takes it as written.
std::string EscapeTemplateLiteral(std::string_view text);

// The video site's watch and playlist addresses.
std::string WatchUrl(std::string_view videoId);
std::string PlaylistUrl(std::string_view playlistId);

// The argument vectors (without the leading "--ignore-config" that RunYtdlp adds). Ids must have
// passed IsValidVideoId / IsValidPlaylistId; folders are absolute UTF-8 paths.
std::vector<std::string> SearchArguments(std::string_view query, int count);
std::vector<std::string> PlaylistArguments(std::string_view playlistId);
// The audio of `videoId` into `folder` as "yt-<id>.<ext>" (chapters embedded).
std::vector<std::string> CacheDownloadArguments(const std::string& folder, std::string_view videoId);
// The same into "yt-<id>.refresh.<ext>", never overwriting a file there.
std::vector<std::string> CacheRefreshArguments(const std::string& folder, std::string_view videoId);
// The audio of `videoId` into `folder` as "<name>.<ext>", never overwriting a file there.
std::vector<std::string> DownloadArguments(const std::string& folder, const std::string& name,
                                           std::string_view videoId);
std::vector<std::string> VersionArguments();

}  // namespace tb::youtube
