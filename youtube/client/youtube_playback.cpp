#include "youtube/client/youtube_playback.h"

#include <wx/app.h>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/chapters.h"
#include "playback/open_commands.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_open.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "youtube/audio_cache.h"
#include "youtube/ytdlp_runner.h"

namespace tb::youtube {
namespace {

bool g_videoMode = false;
// The stream that waits for its cached copy; empty when none does.
std::string g_streamingId;
// Counts the videos chosen, so a download waited for plays only while no other was chosen.
unsigned long g_choices = 0;

void Say(const char* key) { Speak(TrUtf8(key), true); }

void PostToUi(std::function<void()> work) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(work));
}

// The one video as the playlist, its item `item`, played (or loaded paused) through the openers.
bool PlayAsPlaylist(const std::wstring& item, bool play) {
  bool opened = false;
  ReplacePlaylist({item}, 0);
  PlayIndex(0, play, [&opened](bool ok) { opened = ok; });  // a local file opens at once
  return opened;
}

// The stream that waits is still what plays: nothing else was opened, it was not stopped, and
// it has not ended.
bool StreamStillPlays(const std::string& videoId) {
  const std::wstring watch = Utf8ToWide(WatchUrl(videoId));
  return IsVideoMode() && CurrentItem() && *CurrentItem() == watch &&
         (VideoIsPlaying() || VideoIsPaused());
}

bool PlayFromCache(const std::string& videoId) {
  FinishCacheRefresh(videoId);
  const std::string cached = FindCachedAudio(videoId);
  if (cached.empty() || !PlayAsPlaylist(PathToWide(cached), true)) return false;
  Say("Playing from cache");
  if (g_chapters.empty()) StartCacheRefresh(videoId);
  else WriteCacheMarker(videoId);
  return true;
}

// The video engine plays the sound of the watch address; the cache downloads meanwhile.
bool StartStreaming(const std::string& videoId) {
  const std::wstring watch = Utf8ToWide(WatchUrl(videoId));
  if (!VideoIsInitialized()) VideoInit(g_videoHost);
  VideoSetAudioOnly(true);
  ReplacePlaylist({watch}, 0);
  if (!PlayVideoUrl(watch)) {
    VideoSetAudioOnly(false);
    return false;
  }
  HideVideoHost();
  VideoPictureHidden();
  Say("Streaming, effects will activate shortly");
  g_streamingId = videoId;
  RequestCachedAudio(videoId, PostToUi, [videoId](const CacheResult& result) {
    if (result.Ok()) OnCacheReady(videoId, result.path);
  });
  return true;
}

// No video engine: the download first, then the file, unless the playlist changed meanwhile
// (another video or anything else was opened).
void DownloadThenPlay(const std::string& videoId) {
  Say("Downloading audio");
  const unsigned long changes = PlaylistChanges();
  const unsigned long choice = g_choices;
  RequestCachedAudio(videoId, PostToUi, [changes, choice](const CacheResult& result) {
    if (PlaylistChanges() != changes || g_choices != choice) return;
    if (result.Ok() && PlayAsPlaylist(PathToWide(result.path), true)) return Say("Playing");
    std::wstring text = Tr("Failed to play this video");
    if (!result.run.Ok()) text += L": " + YtdlpFailureMessage(result.run);
    SpeakWide(text, true);
  });
}

}  // namespace

void SetVideoMode(bool on) { g_videoMode = on; }
bool GetVideoMode() { return g_videoMode; }

bool WaitingForCache(const std::string& videoId) {
  return !g_streamingId.empty() && g_streamingId == videoId;
}

void PlayYouTubeVideo(const std::string& videoId) {
  ++g_choices;
  g_streamingId.clear();
  if (!IsValidVideoId(videoId)) return Say("Failed to play this video");
  if (g_videoMode) {
    const std::wstring watch = Utf8ToWide(WatchUrl(videoId));
    ReplacePlaylist({watch}, 0);
    const bool playing = IsVideoEngineAvailable() && PlayVideoUrl(watch);
    return Say(playing ? "Playing video" : "Failed to load video");
  }
  if (PlayFromCache(videoId)) return;
  if (IsVideoEngineAvailable() && StartStreaming(videoId)) return;
  DownloadThenPlay(videoId);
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
  if (!PlayAsPlaylist(PathToWide(cachedPath), !paused)) return;
  // Within its first second the stream has nothing worth keeping.
  if (position > 1.0) SeekTo(position);
  if (YTHybrid) Say("Effects activated");
}

}  // namespace tb::youtube
