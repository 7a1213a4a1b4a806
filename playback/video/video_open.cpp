// Opening video through the video engine.
#include "playback/video/video_open.h"

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/status_refresh.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"

namespace {

template <typename LoadFn>
bool PlayVideo(const std::wstring& item, LoadFn load, const char* loadFailure) {
  g_isOpening = true;
  CancelConnecting();
  CloseCurrentAudio();
  // The host is shown first: the engine draws into its native window, made when it shows.
  ShowVideoHost();
  if (!VideoIsInitialized() && !VideoInit(g_videoHost)) {
    Speak(TrUtf8("Failed to initialize video engine"), true);
    HideVideoHost();
    g_isOpening = false;
    return false;
  }
  if (!load(item)) {
    Speak(TrUtf8(loadFailure), true);
    g_isOpening = false;
    return false;
  }
  VideoSetVolume(PlaybackVolume);
  VideoSetMute(g_muted);
  g_mediaMode = 2;
  g_videoShown = true;
  g_isLiveStream = false;
  g_isOpening = false;
  UpdateWindowTitle();
  UpdateStatusBar();
  return true;
}

}  // namespace

bool PlayVideoFile(const std::wstring& path) {
  return PlayVideo(path, VideoLoadFile, "Failed to load video");
}

bool PlayVideoUrl(const std::wstring& url) {
  return PlayVideo(url, VideoLoadUrl, "Failed to load video URL");
}
