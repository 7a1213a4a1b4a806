#pragma once
// The YouTube audio cache: the audio of a video downloaded once by yt-dlp into
// $XDG_CACHE_HOME/Tallowbrook (else ~/.cache/Tallowbrook) and played from there like any local
// file.
//
// Names in the cache folder, id being a checked video id (IsValidVideoId):
//  - "yt-<id><ext>": the cached audio, the first that exists of .m4a .mp4 .aac .mp3 .webm .opus;
//  - "yt-<id>.v2": an empty marker saying the audio was fetched with its chapters embedded;
//  - "yt-<id>.refresh<ext>" (.m4a .mp4 .aac .mp3 only): a newer download with chapters, swapped in
//    before the next play.
// yt-dlp never writes there directly: each run downloads into a folder of its own under
// "partial/", and only the finished file of a run that succeeded is renamed into the cache. So a
// half-written or half-processed file is never taken for cached audio, never counted and never
// trimmed; what a killed run leaves under "partial/" is swept by CleanCacheLeftovers.
//
// Offers:
//  - RequestCachedAudio: "the cached file for this id, downloading it when needed", on a yt-dlp
//    worker, with the result posted to the caller's thread. Requests for an id whose download is
//    running wait for that download's result instead of starting another.
//  - the refresh of a file fetched without chapters (StartCacheRefresh, FinishCacheRefresh);
//  - size, clearing, and the trim to a limit, oldest video first, an id's files all together.
// The functions that touch files block briefly (a directory listing); RequestCachedAudio and
// StartCacheRefresh never wait for yt-dlp. Any thread. Their downloads are yt-dlp workers, jobs of
// the task runner: the session's end cancels their runs and joins them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {

// The cache folder, created 0700 when missing; "" when no cache home is known.
std::string CacheFolder();

// The cached audio of `id`, "" when there is none (or the id is not a video id).
std::string FindCachedAudio(std::string_view id);
std::string CacheMarkerPath(std::string_view id);
// Creates (or empties) the marker; a failure leaves the id eligible for a refresh.
void WriteCacheMarker(std::string_view id);

enum class CacheError {
  kNone,
  kBadId,      // not a video id: nothing was run
  kRunFailed,  // yt-dlp was not available, failed, timed out or was cancelled (see `run`)
  kNoFile,     // yt-dlp succeeded but left no audio file
};

struct CacheResult {
  CacheError error = CacheError::kNone;
  std::string path;  // the cached audio, "" unless error is kNone
  YtdlpResult run;   // the download's run; status kOk and nothing else when no run was needed
  bool Ok() const { return error == CacheError::kNone; }
};

// How a caller hands work to its own thread (wxTheApp->CallAfter on the UI thread).
using CachePoster = std::function<void(std::function<void()>)>;
using CacheDone = std::function<void(const CacheResult&)>;

// Finds or downloads the audio of `id` on a worker and posts `done(result)` through `post`.
// A bad id is answered at once, through `post` as well. Once the end of the session has begun
// the answer is a cancelled run.
void RequestCachedAudio(const std::string& id, CachePoster post, CacheDone done);

// True while a download or a refresh of `id` runs in this process.
bool IsCacheWorkRunning(std::string_view id);

// After a cached file without chapters was played: unless the marker or a refresh file exists,
// or a refresh of the id runs, downloads the audio again with chapters into the refresh file, on
// a worker, reporting nothing.
void StartCacheRefresh(const std::string& id);

// Before a cached file is played: a finished refresh file replaces the cached audio (by rename;
// a cached file of another extension is deleted) and the marker is written.
void FinishCacheRefresh(std::string_view id);

// Bytes of every "yt-*.*" file of the cache folder (markers and refresh files too).
uint64_t GetCacheSize();

// Deletes every "yt-*.*" file of the cache folder.
struct CacheClearing {
  int removed = 0;
  int failed = 0;  // files still there (a file gone meanwhile is neither)
};
CacheClearing ClearYouTubeCache();

// Above `limitMB` megabytes (0 or less: no limit), deletes whole videos (every file of an id),
// the one whose newest file is oldest first, until the rest fits; a video whose download or
// refresh runs is kept. Returns the number of files deleted.
int EnforceCacheLimit(int limitMB);

// Removes what runs of earlier sessions left under "partial/" (runs of a program still running,
// another instance's, are kept).
void CleanCacheLeftovers();

}  // namespace tb::youtube
