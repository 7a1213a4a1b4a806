#pragma once
// Saving a video's audio into the user's downloads folder, under "Tallowbrook/YouTube" there,
// named after its title. A file of that name that is there already is reported as such and never
// replaced; a run that fails is reported with yt-dlp's exit code and message.
#include <atomic>
#include <string>
#include <string_view>

namespace tb::youtube {

// The desktop's download folder (xdg-user-dirs, else ~/Downloads) + "/Tallowbrook/YouTube",
// created when missing. UTF-8 bytes of the path.
std::string YouTubeDownloadsFolder();

// A file name made from a video title: " * / : < > ? \ | as spaces, control characters dropped,
// blanks trimmed, "video" when nothing is left ("." and ".." never come out as names), and cut
// on a character boundary so that the name with its extension, and yt-dlp's working names
// beside it, fit in a file name's 255 bytes.
std::string SanitizeDownloadName(std::string_view title);

struct DownloadOutcome {
  enum class Kind { kDownloaded, kAlreadyThere, kFailed };
  Kind kind = Kind::kFailed;
  std::string path;      // the audio file (kDownloaded, kAlreadyThere)
  std::wstring failure;  // why it failed (translated), kFailed only
};

// Runs the download of `videoId` (a checked id) titled `title` into `folder`. Blocks while yt-dlp
// runs: call it on a yt-dlp worker.
DownloadOutcome DownloadToFolder(const std::string& folder, std::string_view videoId,
                                 std::string_view title, const std::atomic<bool>* cancelled);

}  // namespace tb::youtube
