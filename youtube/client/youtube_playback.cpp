#include "youtube/client/youtube_playback.h"

#include <wx/app.h>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/chapters.h"
#include "playback/media_open.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/status_refresh.h"
#include "playback/transport.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_open.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "platform/audio/engine.h"
#include "youtube/ytdlp/audio_cache.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

// The stream that waits for its cached copy; empty when none does.
std::string g_streamingId;
// Counts the opens of YouTube items, so a download waited for plays only while no other began.
unsigned long g_opens = 0;

void PostToUi(std::function<void()> work) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(work));
}

// The video id of a watch address as WatchUrl writes it; "" for any other item.
std::string VideoIdOfItem(const std::wstring& item) {
  const std::string prefix = WatchUrl("");
  const std::string text = WideToUtf8(item);
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return {};
  std::string id = text.substr(prefix.size());
  return IsValidVideoId(id) ? id : std::string();
}

// The stream that waits is still what plays: nothing else was opened, it was not stopped, and
// it has not ended.
bool StreamStillPlays(const std::string& videoId) {
  const std::wstring watch = Utf8ToWide(WatchUrl(videoId));
  return IsVideoMode() && CurrentItem() && *CurrentItem() == watch && !VideoState().ended &&
         (VideoIsPlaying() || VideoIsPaused());
}

// The cached file plays for the item, from where the item was left.
bool PlayCachedFile(const std::string& cached, const std::wstring& item) {
  if (!PlayFile(PathToWide(cached))) return false;
  if (const double at = ResumePositionOf(item); at > 0) SeekTo(at);
  return true;
}

bool PlayFromCache(const std::string& videoId, const std::wstring& item, const OpenDone& done) {
  FinishCacheRefresh(videoId);
  const std::string cached = FindCachedAudio(videoId);
  if (cached.empty() || !PlayCachedFile(cached, item)) return false;
  if (done) done(true);
  SpeakText("Playing from cache");
  if (g_chapters.empty()) StartCacheRefresh(videoId);
  else WriteCacheMarker(videoId);
  return true;
}

// The video engine plays the sound of the watch address; the cache downloads meanwhile.
bool StartStreaming(const std::string& videoId, const std::wstring& item, const OpenDone& done) {
  if (!VideoIsInitialized()) VideoInit(g_videoHost);
  VideoSetAudioOnly(true);
  if (!PlayVideoUrl(item)) {
    VideoSetAudioOnly(false);
    return false;
  }
  HideVideoHost();
  VideoPictureHidden();
  g_streamingId = videoId;
  if (done) done(true);
  SpeakText("Streaming, effects will activate shortly");
  RequestCachedAudio(videoId, PostToUi, [videoId](const CacheResult& result) {
    if (result.Ok()) OnCacheReady(videoId, result.path);
  });
  return true;
}

// No video engine: the download first, then the file, unless another item was opened meanwhile.
void DownloadThenPlay(const std::string& videoId, const std::wstring& item, const OpenDone& done) {
  SpeakText("Downloading audio");
  const unsigned long changes = PlaylistChanges();
  const unsigned long open = g_opens;
  RequestCachedAudio(videoId, PostToUi, [changes, open, item, done](const CacheResult& result) {
    const bool stillThisItem = CurrentItem() && *CurrentItem() == item;
    if (PlaylistChanges() != changes || g_opens != open || !stillThisItem) return;
    const bool playing = result.Ok() && PlayCachedFile(result.path, item);
    if (done) done(playing);
    if (playing) return SpeakText("Playing");
    std::wstring text = Tr("Failed to play this video");
    if (!result.run.Ok()) text += L": " + YtdlpFailureMessage(result.run);
    SpeakWide(text, true);
  });
}

// OpenItem's road for a watch address.
bool OpenYouTubeItem(const std::wstring& item, const OpenDone& done) {
  const std::string videoId = VideoIdOfItem(item);
  if (videoId.empty()) return false;
  ++g_opens;
  g_streamingId.clear();
  if (VideoMode) {
    const bool playing = IsVideoEngineAvailable() && PlayVideoUrl(item);
    if (done) done(playing);
    SpeakText(playing ? "Playing video" : "Failed to load video");
    return true;
  }
  if (PlayFromCache(videoId, item, done)) return true;
  if (IsVideoEngineAvailable() && StartStreaming(videoId, item, done)) return true;
  DownloadThenPlay(videoId, item, done);
  return true;
}

}  // namespace

void InstallYouTubeItems() { InstallItemOpener(OpenYouTubeItem); }

bool WaitingForCache(const std::string& videoId) {
  return !g_streamingId.empty() && g_streamingId == videoId;
}

void PlayYouTubeVideo(const std::string& videoId) {
  if (!IsValidVideoId(videoId)) return SpeakText("Failed to play this video");
  ReplacePlaylist({Utf8ToWide(WatchUrl(videoId))}, 0);
  PlayIndex(0, true);
}

void OnCacheReady(const std::string& videoId, const std::string& cachedPath) {
  if (!WaitingForCache(videoId)) return;
  g_streamingId.clear();
  if (!StreamStillPlays(videoId)) return;
  const double position = GetPlaybackPosition();
  const bool paused = VideoIsPaused();
  VideoStop();
  VideoSetAudioOnly(false);
  HideVideoHost();
  VideoPictureHidden();
  if (!PlayFile(PathToWide(cachedPath))) return;
  // Within its first second the stream has nothing worth keeping.
  if (position > 1.0) SeekTo(position);
  if (paused && PlayStream() != 0) tb::audio::Pause(PlayStream());
  UpdateWindowTitle();
  UpdateStatusBar();
  if (YTHybrid) SpeakText("Effects activated");
}

}  // namespace tb::youtube
