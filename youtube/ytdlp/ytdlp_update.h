#pragma once
// yt-dlp's self-update: once per run, a few seconds after the main window appears, the latest
// yt-dlp release is asked of the release host (a setting, [YouTube] YtdlpReleaseHost, a base URL
// like the program's own ReleaseHost). When its tag differs from [YouTube] YtdlpVersion, or the
// program's copy is missing, that release's "yt-dlp" asset is downloaded to a temporary name
// beside $XDG_DATA_HOME/Tallowbrook/yt-dlp, checked against the release's SHA2-256SUMS, made
// executable and renamed over the copy; then g_ytdlpPath names the copy and YtdlpVersion the tag
// of the release the file came from. Any failure leaves the copy, the path and the version as
// they were, and is only logged. The work runs on a yt-dlp worker, ended and joined by
// EndYtdlpWork. UpdateYtdlp blocks; ReadYtdlpRelease is pure.
#include <string>
#include <string_view>

namespace tb::youtube {

struct YtdlpRelease {
  std::string tag;       // "2026.11.30"; "" when the answer names none
  std::string assetUrl;  // the "yt-dlp" asset
  std::string sumsUrl;   // the "SHA2-256SUMS" asset
};

// Reads a "latest release" answer (any bytes).
YtdlpRelease ReadYtdlpRelease(std::string_view answer);

enum class YtdlpUpdateOutcome {
  kUpToDate,        // the stored version is the latest and the copy is there
  kInstalled,       // a new copy replaced the old one
  kNoRelease,       // no answer, or no tag or asset in it
  kNoDigest,        // the release's SHA2-256SUMS is missing or has no line for the asset
  kDigestMismatch,  // the bytes are not the ones the release publishes
  kDownloadFailed,  // the asset could not be fetched or written whole
  kCancelled,       // the end of the session came first
};

// The updater's copy: $XDG_DATA_HOME/Tallowbrook/yt-dlp ("" when no data folder is known).
std::string YtdlpInstallPath();

// One check and, when needed, one installation. `releaseHost` is a base URL; the version is read
// from and written to the settings file `iniPath`.
YtdlpUpdateOutcome UpdateYtdlp(const std::string& releaseHost, const std::string& iniPath);

// Called once on the UI thread when the main window is created: after 5 s, on a worker,
// UpdateYtdlp with the configured host and the settings file. An empty host turns it off.
void StartYtdlpUpdateCheck();

}  // namespace tb::youtube
