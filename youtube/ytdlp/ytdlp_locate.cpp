// yt-dlp lookup. The fixed places are tried before PATH so that the program's own copy wins;
// PATH folders that are not absolute are skipped, so the current folder never supplies a
// program to run.
#include "youtube/ytdlp/ytdlp_locate.h"

#include <sys/stat.h>

#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "platform/process/child_process.h"

std::wstring g_ytdlpPath;
std::mutex g_ytdlpPathLock;

namespace {

bool IsFile(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(WideToPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void LocateYtdlp() {
  std::vector<std::wstring> candidates;
  const std::wstring dataHome = GetXdgFolder(XdgFolder::kData);
  if (!dataHome.empty()) candidates.push_back(dataHome + L"/Tallowbrook/yt-dlp");
  const std::wstring exeFolder = GetExeFolder();
  candidates.push_back(exeFolder + L"/lib/yt-dlp");
  candidates.push_back(exeFolder + L"/yt-dlp");

  std::wstring found;
  for (const std::wstring& candidate : candidates) {
    if (IsFile(candidate)) {
      found = candidate;
      break;
    }
  }
  if (found.empty()) found = PathToWide(tb::process::FindOnPath("yt-dlp"));
  std::lock_guard<std::mutex> hold(g_ytdlpPathLock);
  g_ytdlpPath = found;
}

void LocateYtdlpAtStart() {
  LocateYtdlp();
  InstallSettingsPart(SettingsPart::kYtdlpPath, [](SettingsWriter& w) {
    w.Path("YouTube", "YtdlpPath", GetYtdlpPath());
  });
}

std::wstring GetYtdlpPath() {
  std::lock_guard<std::mutex> hold(g_ytdlpPathLock);
  return g_ytdlpPath;
}

bool IsYtdlpAvailable() { return IsFile(GetYtdlpPath()); }
