/*
 * Saves a video's audio into a folder by running yt-dlp on a name made from its title. A file with
 * that stem and one of the known audio extensions counts as the download: found before the run, it
 * stops the run; found after it, it is the result.
 */
#include "youtube/client/youtube_downloads.h"

#include <glib.h>
#include <sys/stat.h>

#include <cwctype>
#include <filesystem>

#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/text/utf8.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

// The audio formats the download's format choice can give, in the order they are looked for.
constexpr const char* kAudioExtensions[] = {".m4a", ".mp4", ".aac", ".mp3", ".webm", ".opus"};
// A file name holds 255 bytes. yt-dlp writes "<name>.webm.part" and "<name>.temp.webm" on its
// way to "<name>.webm": ten bytes after the name at most.
constexpr size_t kMaxNameBytes = 255 - 10;

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first extension in kAudioExtensions order wins, so a .m4a is reported before a .webm of the
// same stem.
std::string ExistingAudio(const std::string& stem) {
  for (const char* extension : kAudioExtensions) {
    if (IsFile(stem + extension)) return stem + extension;
  }
  return {};
}

std::wstring RunFailure(const YtdlpResult& run) {
  return Tr("Download failed") + L": " + YtdlpFailureMessage(run);
}

}  // namespace

std::string YouTubeDownloadsFolder() {
  // Null when the desktop names no download folder; then "~/Downloads" is used instead.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = downloads ? downloads : std::string(g_get_home_dir()) + "/Downloads";
  folder += "/Tallowbrook/YouTube";
  std::error_code error;
  // A failure to create the folder is ignored, and the path is returned anyway.
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::string SanitizeDownloadName(std::string_view title) {
  std::wstring name;
  for (const wchar_t c : Utf8ToWide(title)) {
    if (c < 32 || c == 0x7F) continue;
    // Reserved characters become spaces rather than vanishing, so words stay apart: "  a/b?  "
    // becomes "  a b   ", which the trimming below turns into "a b".
    name += std::wstring_view(L"\"*/:<>?\\|").find(c) != std::wstring_view::npos ? L' ' : c;
  }
  const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  size_t first = 0;
  while (first < name.size() && blank(name[first])) ++first;
  name.erase(0, first);
  // The byte cut comes after trimming, so the 245-byte bound counts only what remains.
  const std::string cut(tb::text::Utf8Prefix(WideToUtf8(name), kMaxNameBytes));
  // Leading dots would hide the file; "." and ".." are no file names at all.
  if (cut.find_first_not_of('.') == std::string::npos) return "video";
  return cut;
}

DownloadOutcome DownloadToFolder(const std::string& folder, std::string_view videoId,
                                 std::string_view title, const std::atomic<bool>* cancelled) {
  DownloadOutcome outcome;
  if (!IsValidVideoId(videoId)) {
    outcome.failure = Tr("Download failed");
    return outcome;
  }
  const std::string stem = folder + "/" + SanitizeDownloadName(title);
  if (std::string there = ExistingAudio(stem); !there.empty()) {
    outcome.kind = DownloadOutcome::Kind::kAlreadyThere;
    outcome.path = std::move(there);
    return outcome;
  }
  YtdlpLimits limits;
  limits.timeout = std::chrono::minutes(30);
  limits.cancelled = cancelled;
  const YtdlpResult run = RunYtdlp(DownloadArguments(folder, SanitizeDownloadName(title), videoId), limits);
  // Looked for even after a failed run, then cleared; a successful run that leaves no file of a
  // known extension fails with the plain message, having no yt-dlp reason to add.
  outcome.path = ExistingAudio(stem);
  if (!run.Ok() || outcome.path.empty()) {
    outcome.path.clear();
    outcome.failure = run.Ok() ? Tr("Download failed") : RunFailure(run);
    return outcome;
  }
  outcome.kind = DownloadOutcome::Kind::kDownloaded;
  return outcome;
}

}  // namespace tb::youtube
