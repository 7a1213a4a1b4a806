/*
 * Finds the running executable's folder, from /proc/self/exe or a test override, and the XDG base
 * folders, from the environment or $HOME. From these it picks the data folder. DataFolderPath uses
 * the XDG config folder only when "installed.txt" sits beside the executable and the folder can be
 * made; otherwise it uses the executable's folder. The only shared state is g_exeFolderOverride,
 * which ExeFolderPath and everything built on it read.
 */
#include "app/folders/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Empty means no override.
std::string g_exeFolderOverride;

}  // namespace

std::string GetExePath() {
  std::string path(256, '\0');
  // readlink neither ends the text with a null nor reports a cut, so a result that fills the
  // buffer may be cut: the buffer doubles (256, 512, ...) until the result is shorter.
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ExeFolderPath() {
  if (!g_exeFolderOverride.empty()) return g_exeFolderOverride;
  const std::string path = GetExePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

void OverrideExeFolderPath(const std::string& folder) { g_exeFolderOverride = folder; }

bool IsInstalledCopy() {
  struct stat st {};
  return stat((ExeFolderPath() + "/installed.txt").c_str(), &st) == 0;
}

std::string XdgFolderPath(XdgFolder folder) {
  static const struct {
    const char* variable;
    const char* underHome;
  } kFolders[] = {{"XDG_CONFIG_HOME", "/.config"},
                  {"XDG_DATA_HOME", "/.local/share"},
                  {"XDG_STATE_HOME", "/.local/state"},
                  {"XDG_CACHE_HOME", "/.cache"}};
  // Indexes kFolders by the enum's value, so the rows must keep the enum's order (kConfig is 0, so
  // "XDG_CONFIG_HOME").
  const auto& f = kFolders[static_cast<int>(folder)];
  const char* value = std::getenv(f.variable);
  if (value && value[0] == '/') return value;  // relative values are ignored
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + f.underHome;
  return {};
}

bool MakePrivateFolders(const std::string& path) {
  // Starts at 1 to skip an absolute path's leading '/'. "/a/b" makes "/a", then the whole path
  // (substr with npos). Prefixes ending in '/' come from "//" or a final '/' and are skipped.
  // mkdir failures are ignored; the final stat decides.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/') mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // False as well when the path exists but is a file.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DataFolderPath() {
  if (IsInstalledCopy()) {
    const std::string config = XdgFolderPath(XdgFolder::kConfig);
    if (!config.empty()) {
      const std::string folder = config + "/Tallowbrook";
      if (MakePrivateFolders(folder)) return folder;
    }
  }
  return ExeFolderPath();
}

std::string SettingsFilePath() { return DataFolderPath() + "/Tallowbrook.ini"; }
