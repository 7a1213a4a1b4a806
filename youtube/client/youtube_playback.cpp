#include "youtube/client/youtube_playback.h"

#include <unistd.h>
#include <wx/app.h>

#include <functional>
#include <optional>
#include <utility>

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
// Set when that stream broke off before its copy came: the position it had reached. Nothing
// plays meanwhile, and the copy goes on from there when it comes.
std::optional<double> g_streamStoppedAt;
// The open's wait for the copy meanwhile: Stop or another open gives it up.
uint64_t g_copyWait = 0;
// Counts the opens of YouTube items, so a download waited for plays only while no other began.
unsigned long g_opens = 0;

void PostToUi(std::function<void()> work) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(work));
}

// "Failed to play this video", with why when yt-dlp's run is the reason.
void SayPlayFailure(const CacheResult& result) {
  std::wstring text = Tr("Failed to play this video");
  if (!result.run.Ok()) text += L": " + YtdlpFailureMessage(result.run);
  SpeakWide(text, true);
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

// The item is still the current one, with nothing else playing or opening.
bool NothingElsePlays(const std::wstring& item) {
  return CurrentItem() && *CurrentItem() == item && NowPlaying().mode == MediaMode::kNone &&
         !NowPlaying().opening;
}

// The cached file plays for the item, from where the item was left, once that is known. A file
// that does not open says nothing: `played(false)`, and the caller has the other roads.
void PlayCachedFile(const std::string& cached, const std::wstring& item, OpenDone played) {
  PlayFileWhereLeft(PathToWide(cached), item, true, std::move(played));
}

// The cached file goes on where the stream was: from its start when the stream had barely begun.
bool ContinueFromCache(const std::string& cached, double position, bool paused) {
  if (!PlayFile(PathToWide(cached), true)) return false;
  // Within its first second the stream has nothing worth keeping.
  if (position > 1.0) SeekTo(position);
  if (paused && PlayStream() != 0) tb::audio::Pause(PlayStream());
  UpdateWindowTitle();
  UpdateStatusBar();
  return true;
}

// A cached file that does not open is damaged: it goes, with its marker, so the cache fills
// again.
void ForgetCachedAudio(const std::string& videoId, const std::string& cached) {
  unlink(cached.c_str());
  unlink(CacheMarkerPath(videoId).c_str());
}

// The cached copy plays; one that does not open is forgotten and the item goes on by
// `otherwise`. False, with nothing done, when there is no copy.
bool PlayFromCache(const std::string& videoId, const std::wstring& item, const OpenDone& done,
                   const std::function<void()>& otherwise) {
  FinishCacheRefresh(videoId);
  const std::string cached = FindCachedAudio(videoId);
  if (cached.empty()) return false;
  PlayCachedFile(cached, item, [videoId, cached, done, otherwise](bool opened) {
    if (!opened) {
      ForgetCachedAudio(videoId, cached);
      return otherwise();
    }
    if (done) done(true);
    SpeakText("Playing from cache");
    if (g_chapters.empty()) StartCacheRefresh(videoId);
    else WriteCacheMarker(videoId);
  });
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
    if (result.Ok()) return OnCacheReady(videoId, result.path);
    if (!WaitingForCache(videoId)) return;
    // The stream plays on without effects; one that has stopped has nothing left to wait for.
    g_streamingId.clear();
    if (!std::exchange(g_streamStoppedAt, std::nullopt) || !OpenWaitStands(g_copyWait)) return;
    EndOpenWait(g_copyWait);
    SayPlayFailure(result);
  });
  return true;
}

// The engine lost the stream of the video whose copy is on its way: the listener is told, and
// the copy takes over when it comes.
bool TakeStreamFailure(const std::wstring& item) {
  if (g_streamingId.empty() || g_streamStoppedAt || item != Utf8ToWide(WatchUrl(g_streamingId))) {
    return false;
  }
  g_streamStoppedAt = VideoState().timePos;
  VideoStop();
  VideoSetAudioOnly(false);
  HideVideoHost();
  VideoItemClosed();
  g_copyWait = BeginOpenWait();
  UpdateWindowTitle();
  UpdateStatusBar();
  SpeakText("Downloading audio");
  return true;
}

// No video engine: the download first, then the file, unless another item was opened meanwhile
// or the user stopped.
void DownloadThenPlay(const std::string& videoId, const std::wstring& item, const OpenDone& done) {
  SpeakText("Downloading audio");
  const unsigned long changes = PlaylistChanges();
  const unsigned long open = g_opens;
  const uint64_t wait = BeginOpenWait();
  RequestCachedAudio(videoId, PostToUi, [=](const CacheResult& result) {
    const bool stillThisItem = CurrentItem() && *CurrentItem() == item;
    if (PlaylistChanges() != changes || g_opens != open || !stillThisItem) return;
    if (!OpenWaitStands(wait)) return;
    EndOpenWait(wait);
    const auto played = [done, result](bool playing) {
      if (done) done(playing);
      if (playing) return SpeakText("Playing");
      SayPlayFailure(result);
    };
    if (!result.Ok()) return played(false);
    PlayCachedFile(result.path, item, played);
  });
}

// OpenItem's road for a watch address.
bool OpenYouTubeItem(const std::wstring& item, const OpenDone& done) {
  const std::string videoId = VideoIdOfItem(item);
  if (videoId.empty()) return false;
  ++g_opens;
  g_streamingId.clear();
  g_streamStoppedAt.reset();
  if (VideoMode) {
    const bool playing = IsVideoEngineAvailable() && PlayVideoUrl(item);
    if (done) done(playing);
    SpeakText(playing ? "Playing video" : "Failed to load video");
    return true;
  }
  const auto streamOrDownload = [videoId, item, done] {
    if (IsVideoEngineAvailable() && StartStreaming(videoId, item, done)) return;
    DownloadThenPlay(videoId, item, done);
  };
  if (!PlayFromCache(videoId, item, done, streamOrDownload)) streamOrDownload();
  return true;
}

}  // namespace

void InstallYouTubeItems() {
  InstallItemOpener(OpenYouTubeItem);
  InstallVideoFailureTaker(TakeStreamFailure);
}

bool WaitingForCache(const std::string& videoId) {
  return !g_streamingId.empty() && g_streamingId == videoId;
}

void PlayYouTubeVideo(const std::string& videoId, const std::string& title) {
  if (!IsValidVideoId(videoId)) return SpeakText("Failed to play this video");
  const std::wstring item = Utf8ToWide(WatchUrl(videoId));
  SetItemTitle(item, Utf8ToWide(title));
  const int current = CurrentIndex();
  if (current >= 0 && *CurrentItem() == item) return PlayIndex(current, true);
  PlayIndex(static_cast<int>(InsertIntoPlaylist(static_cast<size_t>(current + 1), {item})), true);
}

void OnCacheReady(const std::string& videoId, const std::string& cachedPath) {
  if (!WaitingForCache(videoId)) return;
  g_streamingId.clear();
  if (const std::optional<double> stoppedAt = std::exchange(g_streamStoppedAt, std::nullopt)) {
    const std::wstring item = Utf8ToWide(WatchUrl(videoId));
    if (!OpenWaitStands(g_copyWait) || !NothingElsePlays(item)) return;
    EndOpenWait(g_copyWait);
    if (ContinueFromCache(cachedPath, *stoppedAt, false)) return SpeakText("Playing");
    return SpeakText("Failed to play this video");
  }
  if (!StreamStillPlays(videoId)) return;
  const double position = GetPlaybackPosition();
  const bool paused = VideoIsPaused();
  VideoStop();
  VideoSetAudioOnly(false);
  HideVideoHost();
  VideoPictureHidden();
  if (ContinueFromCache(cachedPath, position, paused) && YTHybrid) SpeakText("Effects activated");
}

}  // namespace tb::youtube
