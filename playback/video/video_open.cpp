// Opening video through the video engine.
#include "playback/video/video_open.h"

#include "app/app_globals.h"
#include "app/path_text.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/played_stream.h"
#include "playback/media_open.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/status_refresh.h"
#include "playback/transport.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "platform/video/mpv_binding.h"

namespace {

// As many failing items in a row as an open tries before it gives up: a playlist of videos that
// all fail, played in a loop, ends.
constexpr int kMaxFailuresInARow = 10;

std::wstring g_videoItem;  // what the engine was last given
VideoFailureTaker g_failureTaker;
int g_failuresInARow = 0;
bool g_movingPastFailure = false;  // the playlist moves on after a failure

// What the engine's error code means to the user.
const char* EngineErrorText(int error) {
  switch (error) {
    case tb::mpv::kErrorNoMemory: return "Out of memory.";
    case tb::mpv::kErrorLoadingFailed: return "Could not open the file.";
    // Also a file of which nothing could be decoded.
    case tb::mpv::kErrorNothingToPlay:
    case tb::mpv::kErrorUnknownFormat: return "Unsupported file format.";
    default: return "Unknown error.";
  }
}

// "Cannot play file: name.mkv, Unsupported file format."
std::wstring FailureText(const std::wstring& item, int error) {
  if (IsUrl(item)) return Tr("Cannot play URL:") + L" " + Tr("Could not open stream.");
  return Tr("Cannot play file:") + L" " + ShownText(FileNameFromPath(item)) + L", " +
         Tr(EngineErrorText(error));
}

template <typename LoadFn>
bool PlayVideo(const std::wstring& item, LoadFn load, const char* loadFailure) {
  if (!g_movingPastFailure) g_failuresInARow = 0;
  g_videoItem = item;
  ItemOpening();
  CancelConnecting();
  CloseCurrentAudio();
  // The host is shown first: the engine draws into its native window, made when it shows.
  ShowVideoHost();
  if (!VideoIsInitialized() && !VideoInit(g_videoHost)) {
    Speak(TrUtf8("Failed to initialize video engine"), true);
    HideVideoHost();
    ItemOpenFailed();
    return false;
  }
  if (!load(item)) {
    Speak(TrUtf8(loadFailure), true);
    ItemOpenFailed();
    return false;
  }
  VideoSetVolume(PlaybackVolume);
  VideoSetMute(g_muted);
  VideoItemOpened();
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

void OnVideoLoadFailed(int engineError) {
  if (g_failureTaker && g_failureTaker(g_videoItem)) return;
  SpeakWide(FailureText(g_videoItem, engineError), true);
  // The only item, or the same one again, would fail again.
  if (PlaylistItems().size() < 2 || RepeatMode == 1 || ++g_failuresInARow >= kMaxFailuresInARow) {
    Stop();
    return;
  }
  g_movingPastFailure = true;
  ReportItemFailed();
  g_movingPastFailure = false;
}

void InstallVideoFailureTaker(VideoFailureTaker take) { g_failureTaker = std::move(take); }
