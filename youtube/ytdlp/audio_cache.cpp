/*
 * Keeps the downloaded audio of videos in a per-user cache folder as "yt-<id>.<ext>", with an
 * empty "yt-<id>.v2" marker that stops further refreshes and "yt-<id>.refresh.<ext>" for a
 * replacement waiting to be swapped in. Downloads and refreshes run yt-dlp on workers, each into
 * its own folder under "partial", and the result is renamed into the cache only when done, so an
 * unfinished file never carries a cache name. Requests for one id share a single download. Size
 * limits and clearing act on every "yt-*" file, markers and refresh copies included.
 */
#include "youtube/ytdlp/audio_cache.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"

namespace tb::youtube {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCacheExtensions[] = {".m4a", ".mp4", ".aac", ".mp3", ".webm", ".opus"};
constexpr const char* kRefreshExtensions[] = {".m4a", ".mp4", ".aac", ".mp3"};
constexpr char kPartialFolder[] = "partial";
// A long video on a slow line: the download's bound.
constexpr std::chrono::minutes kDownloadBound{30};

// Guards g_waiting and g_refreshing, which callers and yt-dlp workers both change.
std::mutex g_lock;
// Requests waiting for the download of each id that runs.
std::map<std::string, std::vector<std::pair<CachePoster, CacheDone>>> g_waiting;
// Ids whose refresh worker runs, from StartCacheRefresh until Refresh ends, so two refreshes of
// one id never overlap.
std::set<std::string> g_refreshing;
// Numbers the run folders within this process; with the process id in front, no two runs share a
// folder.
std::atomic<unsigned> g_runNumber{0};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Base(const std::string& folder, std::string_view id) {
  return folder + "/yt-" + std::string(id);
}

// The id of a cache file name "yt-<id>.<anything>", "" for any other name.
std::string IdOfName(const std::string& name) {
  // "yt-abc.m4a", "yt-abc.v2" and "yt-abc.refresh.m4a" all give "abc"; "yt-.m4a" gives "", which
  // ListCacheFiles skips.
  if (name.rfind("yt-", 0) != 0) return {};
  const size_t dot = name.find('.', 3);
  if (dot == std::string::npos) return {};
  return name.substr(3, dot - 3);
}

struct CacheFile {
  std::string path;
  std::string id;
  uint64_t size = 0;
  fs::file_time_type written;
};

// Every regular "yt-*.*" file of the folder.
std::vector<CacheFile> ListCacheFiles(const std::string& folder) {
  std::vector<CacheFile> files;
  if (folder.empty()) return files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code fileError;
    // The "partial" folder is no regular file and is skipped, so runs in progress never count in
    // size or limits.
    if (!it->is_regular_file(fileError)) continue;
    const std::string name = it->path().filename().string();
    const std::string id = IdOfName(name);
    if (id.empty()) continue;
    CacheFile file;
    file.path = it->path().string();
    file.id = id;
    file.size = it->file_size(fileError);
    file.written = it->last_write_time(fileError);
    files.push_back(std::move(file));
  }
  return files;
}

// A folder of its own under "partial/" for one run.
std::string MakeRunFolder(const std::string& cache, std::string_view id) {
  const std::string partial = cache + "/" + kPartialFolder;
  mkdir(partial.c_str(), 0700);
  const std::string folder = partial + "/" + std::to_string(getpid()) + "-" +
                             std::to_string(++g_runNumber) + "-" + std::string(id);
  // An existing folder of the same name, or no "partial" folder, gives "" and so no run.
  return mkdir(folder.c_str(), 0700) == 0 ? folder : std::string();
}

void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Moves the first finished "<stem><ext>" of the run's folder into the cache as the same name;
// the cache path, or "".
std::string AdoptRunFile(const std::string& runFolder, const std::string& cache,
                         const std::string& stem, const char* const* extensions, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string name = stem + extensions[i];
    const std::string from = runFolder + "/" + name;
    const std::string to = cache + "/" + name;
    // The run folder lies inside the cache, so rename stays on one file system; it replaces a
    // cache file of the same name.
    if (Exists(from) && std::rename(from.c_str(), to.c_str()) == 0) return to;
  }
  return {};
}

CacheResult Download(const std::string& id) {
  CacheResult result;
  const std::string cache = CacheFolder();
  // A copy already cached answers at once as a successful run, with no yt-dlp started.
  if (const std::string found = FindCachedAudio(id); !found.empty()) {
    result.path = found;
    result.run.status = YtdlpStatus::kOk;
    return result;
  }
  const std::string runFolder = cache.empty() ? std::string() : MakeRunFolder(cache, id);
  if (runFolder.empty()) {
    result.error = CacheError::kNoFile;
    return result;
  }
  YtdlpLimits limits;
  limits.timeout = kDownloadBound;
  // No cancel flag is set: the run goes on, whoever asked for it, up to its 30-minute bound.
  result.run = RunYtdlp(CacheDownloadArguments(runFolder, id), limits);
  if (!result.run.Ok()) {
    result.error = CacheError::kRunFailed;
  } else {
    result.path = AdoptRunFile(runFolder, cache, "yt-" + id, kCacheExtensions,
                               std::size(kCacheExtensions));
    if (result.path.empty()) {
      result.error = CacheError::kNoFile;
    } else {
      // A fresh download gets the marker, so StartCacheRefresh does nothing for it.
      WriteCacheMarker(id);
    }
  }
  RemoveFolder(runFolder);
  return result;
}

void Refresh(const std::string& id) {
  const std::string cache = CacheFolder();
  const std::string runFolder = cache.empty() ? std::string() : MakeRunFolder(cache, id);
  if (!runFolder.empty()) {
    YtdlpLimits limits;
    limits.timeout = kDownloadBound;
    // The outcome is told to no one: an adopted file waits as "yt-<id>.refresh.<ext>" for
    // FinishCacheRefresh.
    if (RunYtdlp(CacheRefreshArguments(runFolder, id), limits).Ok()) {
      AdoptRunFile(runFolder, cache, "yt-" + id + ".refresh", kRefreshExtensions,
                   std::size(kRefreshExtensions));
    }
    RemoveFolder(runFolder);
  }
  // Reached on every path, even without a run folder, so the id can be refreshed again later.
  std::lock_guard hold(g_lock);
  g_refreshing.erase(id);
}

void Answer(const std::vector<std::pair<CachePoster, CacheDone>>& waiters, const CacheResult& result) {
  for (const auto& [post, done] : waiters) {
    post([done = done, result] { done(result); });
  }
}

bool ProcessRuns(const std::string& pid) {
  char* end = nullptr;
  const long value = std::strtol(pid.c_str(), &end, 10);
  if (end == pid.c_str() || value <= 0) return false;
  // Signal 0 only checks for the process: EPERM means it lives but belongs to another user. A name
  // without a leading positive number counts as no live process.
  return kill(static_cast<pid_t>(value), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string CacheFolder() {
  const std::wstring home = GetXdgFolder(XdgFolder::kCache);
  if (home.empty()) return {};
  const std::string folder = WideToPath(home) + "/Tallowbrook";
  std::error_code ignored;
  fs::create_directories(WideToPath(home), ignored);
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::string FindCachedAudio(std::string_view id) {
  if (!IsValidVideoId(id)) return {};
  const std::string base = Base(CacheFolder(), id);
  for (const char* extension : kCacheExtensions) {
    if (Exists(base + extension)) return base + extension;
  }
  return {};
}

std::string CacheMarkerPath(std::string_view id) { return Base(CacheFolder(), id) + ".v2"; }

void WriteCacheMarker(std::string_view id) {
  if (!IsValidVideoId(id)) return;
  if (FILE* marker = std::fopen(CacheMarkerPath(id).c_str(), "w")) std::fclose(marker);
}

void RequestCachedAudio(const std::string& id, CachePoster post, CacheDone done) {
  if (!IsValidVideoId(id)) {
    CacheResult bad;
    bad.error = CacheError::kBadId;
    Answer({{post, done}}, bad);
    return;
  }
  {
    std::lock_guard hold(g_lock);
    // Only the first request for an id starts a worker; later ones join its list and get the same
    // result.
    auto [it, first] = g_waiting.try_emplace(id);
    it->second.emplace_back(post, done);
    if (!first) return;  // the running download answers this request too
  }
  const bool started = StartYtdlpWorker([id] {
    const CacheResult result = Download(id);
    std::vector<std::pair<CachePoster, CacheDone>> waiters;
    {
      std::lock_guard hold(g_lock);
      // Taken out and erased under the lock, so a request that comes after this starts a new
      // download instead of joining a finished one; the answers are posted outside the lock.
      waiters = std::move(g_waiting[id]);
      g_waiting.erase(id);
    }
    Answer(waiters, result);
  });
  // When no worker starts, every request queued for the id meanwhile is answered as a cancelled
  // run.
  if (started) return;
  CacheResult cancelled;
  cancelled.error = CacheError::kRunFailed;
  cancelled.run.status = YtdlpStatus::kCancelled;
  std::vector<std::pair<CachePoster, CacheDone>> waiters;
  {
    std::lock_guard hold(g_lock);
    waiters = std::move(g_waiting[id]);
    g_waiting.erase(id);
  }
  Answer(waiters, cancelled);
}

bool IsCacheWorkRunning(std::string_view id) {
  std::lock_guard hold(g_lock);
  const std::string key(id);
  return g_waiting.count(key) != 0 || g_refreshing.count(key) != 0;
}

void StartCacheRefresh(const std::string& id) {
  // Nothing is refreshed once the marker is there, nor while a refresh file waits to be swapped
  // in.
  if (!IsValidVideoId(id) || Exists(CacheMarkerPath(id))) return;
  const std::string base = Base(CacheFolder(), id) + ".refresh";
  for (const char* extension : kRefreshExtensions) {
    if (Exists(base + extension)) return;
  }
  {
    std::lock_guard hold(g_lock);
    if (!g_refreshing.insert(id).second) return;
  }
  if (!StartYtdlpWorker([id] { Refresh(id); })) {
    std::lock_guard hold(g_lock);
    g_refreshing.erase(id);
  }
}

void FinishCacheRefresh(std::string_view id) {
  if (!IsValidVideoId(id)) return;
  const std::string base = Base(CacheFolder(), id);
  for (const char* extension : kRefreshExtensions) {
    const std::string refresh = base + ".refresh" + extension;
    if (!Exists(refresh)) continue;
    const std::string target = base + extension;
    // An older copy under another extension is removed so only the fresh one is left: for
    // "yt-abc.refresh.mp3", an old "yt-abc.m4a" goes, which FindCachedAudio would otherwise still
    // find first.
    const std::string old = FindCachedAudio(id);
    if (!old.empty() && old != target) unlink(old.c_str());
    if (std::rename(refresh.c_str(), target.c_str()) == 0) WriteCacheMarker(id);
    return;
  }
}

uint64_t GetCacheSize() {
  uint64_t total = 0;
  for (const CacheFile& file : ListCacheFiles(CacheFolder())) total += file.size;
  return total;
}

CacheClearing ClearYouTubeCache() {
  CacheClearing cleared;
  for (const CacheFile& file : ListCacheFiles(CacheFolder())) {
    if (unlink(file.path.c_str()) == 0) {
      ++cleared.removed;
    } else if (errno != ENOENT) {
      ++cleared.failed;
    }
  }
  return cleared;
}

int EnforceCacheLimit(int limitMB) {
  if (limitMB <= 0) return 0;
  const uint64_t limit = uint64_t(limitMB) * 1048576;
  struct Video {
    std::vector<const CacheFile*> files;
    fs::file_time_type newest = fs::file_time_type::min();
  };
  const std::vector<CacheFile> files = ListCacheFiles(CacheFolder());
  uint64_t total = 0;
  std::map<std::string, Video> videos;
  for (const CacheFile& file : files) {
    total += file.size;
    Video& video = videos[file.id];
    video.files.push_back(&file);
    video.newest = std::max(video.newest, file.written);
  }
  if (total <= limit) return 0;
  std::vector<const Video*> order;
  for (const auto& [id, video] : videos) {
    // Videos with a download or refresh running are never deleted, even if that leaves the cache
    // above the limit.
    if (!IsCacheWorkRunning(id)) order.push_back(&video);
  }
  // Least recently written videos go first; ties keep the map's id order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Video* a, const Video* b) { return a->newest < b->newest; });
  int deleted = 0;
  for (const Video* video : order) {
    // Checked only between videos, so each video goes whole: with a 1 MB limit and videos A (800
    // KB, older) and B (600 KB), only A's files go, leaving 600 KB.
    if (total <= limit) break;
    for (const CacheFile* file : video->files) {
      if (unlink(file->path.c_str()) != 0) continue;
      ++deleted;
      total -= std::min(total, file->size);
    }
  }
  return deleted;
}

void CleanCacheLeftovers() {
  const std::string cache = CacheFolder();
  if (cache.empty()) return;
  std::error_code error;
  for (fs::directory_iterator it(cache + "/" + kPartialFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Folders of live processes, this one's running downloads among them, stay; the others are
    // leftovers of runs that ended.
    if (!ProcessRuns(name.substr(0, name.find('-')))) RemoveFolder(it->path().string());
  }
}

}  // namespace tb::youtube
