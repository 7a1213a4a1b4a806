#include "youtube/ytdlp/youtube_upkeep.h"

#include <chrono>

#include "app/settings.h"
#include "youtube/ytdlp/audio_cache.h"
#include "youtube/ytdlp/ytdlp_runner.h"
#include "youtube/ytdlp/ytdlp_update.h"

namespace {

// Each run ends within about 50 ms of a cancel; a worker inside a file operation takes longer.
constexpr std::chrono::seconds kEndBound{2};

}  // namespace

void StartYouTubeUpkeep() {
  tb::youtube::StartYtdlpWorker([limit = CacheLimitMB] {
    tb::youtube::CleanCacheLeftovers();
    tb::youtube::EnforceCacheLimit(limit);
  });
  tb::youtube::StartYtdlpUpdateCheck();
}

void EndYouTubeUpkeep() {
  tb::youtube::EndYtdlpWork(kEndBound);
  if (ClearCacheOnExit) tb::youtube::ClearYouTubeCache();
}
