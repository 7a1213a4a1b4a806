// The video engine's binding, instance and event thread.
#include "playback/video/video_engine.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/window.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/app_globals.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "platform/files/file_writer.h"
#include "playback/media_open.h"
#include "playback/playback_hooks.h"
#include "playback/video/video_open.h"
#include "youtube/ytdlp/ytdlp_locate.h"

using tb::mpv::MpvApi;

namespace {

std::wstring g_videoLoadError;
tb::mpv::Handle* g_mpv = nullptr;

// Written by the event thread (and by the UI thread at a load or a stop), read by the UI thread.
struct Mirror {
  std::atomic<double> timePos{0};
  std::atomic<double> duration{0};
  std::atomic<bool> paused{true};
  std::atomic<bool> idle{true};
  std::atomic<uint64_t> loadSerial{0};
  // The load whose file played to its end; an end heard for an older load never marks a newer one.
  std::atomic<uint64_t> endedSerial{0};
};
Mirror g_mirror;

int g_videoEngineState = -1;  // -1 not probed, 1 available, 0 not
constexpr auto kEventThreadEndWait = std::chrono::seconds(3);
std::thread g_videoThread;
std::future<void> g_videoThreadEnded;
std::atomic<bool> g_videoThreadRunning{false};

void SetOption(const char* name, const char* value) {
  MpvApi().setOptionString(g_mpv, name, value);
}

// The X11 window that the engine draws into: the host's own native window.
int64_t NativeWindowId(wxWindow* window) {
  GtkWidget* widget = window->GetHandle();
  if (widget == nullptr) return 0;
  gtk_widget_realize(widget);
  GdkWindow* gdkWindow = window->GTKGetDrawingWindow();
  if (gdkWindow == nullptr) gdkWindow = gtk_widget_get_window(widget);
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
  return static_cast<int64_t>(gdk_x11_window_get_xid(gdkWindow));
}

std::string g_hookYtdlp;  // the yt-dlp the hook was given last

// The engine's own YouTube hook runs the program's yt-dlp, never with the user's configuration,
// and before the engine would fetch the address as a file of its own (a watch page is none).
// Only an absolute path that arrives whole is handed over: the option list splits at ',' and
// '=', and the hook splits its path at ':' and looks for a relative piece in the current folder
// and along PATH.
void SetYoutubeHook() {
  const std::string ytdlp = WideToPath(GetYtdlpPath());
  g_hookYtdlp = ytdlp;
  if (ytdlp.empty() || ytdlp.front() != '/' || ytdlp.find_first_of(",=:") != std::string::npos) {
    SetOption("ytdl", "no");
    return;
  }
  SetOption("ytdl", "yes");
  const std::string scriptOptions =
      "ytdl_hook-ytdl_path=" + ytdlp + ",ytdl_hook-try_ytdl_first=yes";
  SetOption("script-opts", scriptOptions.c_str());
  SetOption("ytdl-raw-options", "ignore-config=");
}

// Fixed options; no setting changes them.
void Configure(int64_t windowId) {
  MpvApi().setOption(g_mpv, "wid", tb::mpv::kFormatInt64, &windowId);
  // The first renderer that starts: the GPU one (also a software rasteriser where the machine has
  // no GPU, as under Xvfb), else plain X11 images.
  SetOption("vo", "gpu,x11");
  SetOption("gpu-sw", "yes");
  SetOption("hwdec", "auto");
  SetOption("keep-open", "yes");
  // At its end a file rests on its last frame unpaused: a pause the engine set itself would
  // carry into the next file it loads.
  SetOption("keep-open-pause", "no");
  SetOption("input-default-bindings", "no");
  SetOption("input-vo-keyboard", "no");
  // The mouse over the video belongs to the main window (double click, popup menu, the cursor).
  SetOption("input-cursor", "no");
  SetOption("cursor-autohide", "no");
  SetOption("osd-level", "1");
  // The engine's own sound outputs in its own order, less its SDL one: that one would share SDL's
  // one audio subsystem with the audio engine, which then cannot open its device while a video
  // plays (nor can the video's sound start while the audio engine's device is up), and it shuts
  // SDL's audio down as it closes. Each engine thread it runs on also keeps an error buffer that
  // SDL frees only on threads of its own. Where none of these opens (no sound server, no card),
  // the video plays on the engine's null output.
  SetOption("ao", "pulse,pipewire,alsa,jack");
  SetOption("audio-fallback-to-null", "yes");
  SetOption("config", "no");
  SetOption("load-scripts", "no");
  SetOption("load-unsafe-playlists", "no");
  SetOption("access-references", "no");
  SetYoutubeHook();
  SetOption("cache", "yes");
  SetOption("demuxer-max-bytes", "150MiB");
  SetOption("sub-auto", "fuzzy");
  SetOption("screenshot-template", "tallowbrook-%F-%n");
}

// The load the engine is on, as the event thread follows it. The engine answers a load before it
// has closed the file before, whose end and last property values may still follow the answer:
// an end counts once the load's own file has started and its "eof-reached" has read false or
// unset since the answer.
struct FollowedLoad {
  uint64_t serial = 0;    // 0 before the first load
  bool started = false;   // the engine started this load's file
  bool eofArmed = false;  // "eof-reached" read false or unset since the answer
  bool ended = false;     // its end or its failure has been posted
};

// Runs `task` on the UI thread, unless an item has been opened or stopped since the load.
void PostForLoad(uint64_t serial, std::function<void()> task) {
  if (!wxTheApp) return;
  wxTheApp->CallAfter([serial, task = std::move(task)] {
    if (serial == g_mirror.loadSerial && g_mpv && g_mainWindow) task();
  });
}

void PostVideoEnd(FollowedLoad& load) {
  if (load.serial == 0 || load.ended) return;
  load.ended = true;
  g_mirror.endedSerial = load.serial;
  PostForLoad(load.serial, [] { ReportItemEnded(0); });
}

void PostVideoFailure(FollowedLoad& load, int error) {
  if (load.serial == 0 || load.ended) return;
  load.ended = true;
  LogPrintf("MPV", "The engine cannot play the file: %s", MpvApi().errorString(error));
  PostForLoad(load.serial, [error] { OnVideoLoadFailed(error); });
}

void OnEofReached(bool reached, FollowedLoad& load) {
  if (!reached) {
    load.eofArmed = true;
  } else if (load.eofArmed) {
    PostVideoEnd(load);
  }
}

// The first-frame log, for measuring how soon a video is seen: when the environment variable
// TALLOWBROOK_FIRST_FRAME_LOG names a file, the CLOCK_MONOTONIC time (in nanoseconds) at which
// the engine first knew a position in a file (its first frame is up) is written there, once.
void NoteFirstFrame() {
  static bool noted = false;  // event thread only
  const char* path = std::getenv("TALLOWBROOK_FIRST_FRAME_LOG");
  if (noted || path == nullptr || *path == '\0') return;
  noted = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  tb::files::SaveWholeFile(path, std::to_string(ns) + "\n", 0600);
}

void OnPropertyChange(const tb::mpv::EventProperty& property, FollowedLoad& load) {
  const std::string name = property.name ? property.name : "";
  // Unset between two files: no data.
  if (name == "eof-reached" && property.data == nullptr) load.eofArmed = true;
  if (property.data == nullptr) return;
  if (property.format == tb::mpv::kFormatDouble) {
    const double value = *static_cast<double*>(property.data);
    if (name == "time-pos") {
      g_mirror.timePos = value;
      NoteFirstFrame();
    }
    if (name == "duration") g_mirror.duration = value;
  } else if (property.format == tb::mpv::kFormatFlag) {
    const bool value = *static_cast<int*>(property.data) != 0;
    if (name == "pause") g_mirror.paused = value;
    if (name == "idle-active") g_mirror.idle = value;
    if (name == "eof-reached") OnEofReached(value, load);
  }
}

void OnEndFile(const tb::mpv::EventEndFile& end, FollowedLoad& load) {
  if (!load.started) return;  // the file before this load's
  if (end.reason == tb::mpv::kEndFileReasonEof) PostVideoEnd(load);
  if (end.reason == tb::mpv::kEndFileReasonError) PostVideoFailure(load, end.error);
}

// Writes the mirrors and posts the end or the failure of a file; touches no window.
void MpvEventThread(tb::mpv::Handle* mpv, std::promise<void> ended) {
  ended.set_value_at_thread_exit();
  FollowedLoad load;
  while (g_videoThreadRunning) {
    tb::mpv::Event* event = MpvApi().waitEvent(mpv, 0.1);
    if (event == nullptr || !g_videoThreadRunning) continue;
    switch (event->eventId) {
      case tb::mpv::kEventShutdown:
        g_videoThreadRunning = false;
        break;
      case tb::mpv::kEventCommandReply:
        if (event->replyUserdata != 0) {  // the answer to a load
          load = FollowedLoad{event->replyUserdata};
          if (event->error < 0) PostVideoFailure(load, event->error);
        }
        break;
      case tb::mpv::kEventStartFile:
        load.started = load.serial != 0;
        break;
      case tb::mpv::kEventEndFile:
        if (event->data) OnEndFile(*static_cast<tb::mpv::EventEndFile*>(event->data), load);
        break;
      case tb::mpv::kEventPropertyChange:
        if (event->data) OnPropertyChange(*static_cast<tb::mpv::EventProperty*>(event->data), load);
        break;
      default:
        break;
    }
  }
}

void ResetMirror() {
  g_mirror.timePos = 0;
  g_mirror.duration = 0;
  g_mirror.paused = true;
  g_mirror.idle = true;
}

}  // namespace

const std::wstring& VideoLoadError() { return g_videoLoadError; }

tb::mpv::Handle* VideoInstance() { return g_mpv; }

VideoMirror VideoState() {
  const uint64_t serial = g_mirror.loadSerial;
  return {g_mirror.timePos, g_mirror.duration, g_mirror.paused, g_mirror.idle,
          serial != 0 && g_mirror.endedSerial == serial};
}

uint64_t VideoLoadSent() {
  g_mirror.idle = false;
  g_mirror.paused = false;
  g_mirror.timePos = 0;  // not the file before's
  g_mirror.duration = 0;
  return ++g_mirror.loadSerial;
}

void VideoStopSent() {
  ++g_mirror.loadSerial;
  g_mirror.timePos = 0;
  g_mirror.duration = 0;
  g_mirror.idle = true;
}

void VideoEndedEarly() {
  const uint64_t serial = g_mirror.loadSerial;
  g_mirror.endedSerial = serial;
  PostForLoad(serial, [] { ReportItemEnded(0); });
}

bool LoadMpvLibrary() {
  std::string error;
  const bool loaded = tb::mpv::LoadMpvLibrary(
      tb::mpv::DefaultLibrarySearch(),
      [](const std::string& line) { LogPrintf("MPV", "%s", line.c_str()); }, error);
  g_videoLoadError = PathToWide(error);
  return loaded;
}

bool IsVideoEngineAvailable() {
  if (g_videoEngineState == -1) g_videoEngineState = LoadMpvLibrary() ? 1 : 0;
  return g_videoEngineState == 1;
}

bool IsVideoFile(const std::wstring& path) {
  return IsVideoEngineAvailable() && IsVideoExtension(path);
}

bool VideoInit(wxWindow* window) {
  if (g_mpv) return true;
  if (!LoadMpvLibrary() || window == nullptr) return false;
  const int64_t windowId = NativeWindowId(window);
  if (windowId == 0) {
    LogPrintf("MPV", "The video host has no X11 window");
    return false;
  }
  std::setlocale(LC_NUMERIC, "C");  // the engine refuses to start under another
  g_mpv = MpvApi().create();
  if (!g_mpv) return false;
  Configure(windowId);
  if (const int result = MpvApi().initialize(g_mpv); result < 0) {
    LogPrintf("MPV", "mpv_initialize failed: %s", MpvApi().errorString(result));
    MpvApi().destroy(g_mpv);
    g_mpv = nullptr;
    return false;
  }
  MpvApi().observeProperty(g_mpv, 0, "time-pos", tb::mpv::kFormatDouble);
  MpvApi().observeProperty(g_mpv, 0, "duration", tb::mpv::kFormatDouble);
  MpvApi().observeProperty(g_mpv, 0, "pause", tb::mpv::kFormatFlag);
  MpvApi().observeProperty(g_mpv, 0, "idle-active", tb::mpv::kFormatFlag);
  MpvApi().observeProperty(g_mpv, 0, "eof-reached", tb::mpv::kFormatFlag);
  g_videoThreadRunning = true;
  std::promise<void> ended;
  g_videoThreadEnded = ended.get_future();
  g_videoThread = std::thread(MpvEventThread, g_mpv, std::move(ended));
  return true;
}

void VideoFollowYtdlp() {
  // A new value of the hook's options makes it look for its program again.
  if (g_mpv && WideToPath(GetYtdlpPath()) != g_hookYtdlp) SetYoutubeHook();
}

bool VideoIsInitialized() { return g_mpv != nullptr; }

void VideoShutdown() {
  if (!g_mpv) return;
  ++g_mirror.loadSerial;  // what the thread has posted is dropped
  g_videoThreadRunning = false;
  MpvApi().wakeup(g_mpv);
  if (g_videoThreadEnded.wait_for(kEventThreadEndWait) == std::future_status::ready) {
    g_videoThread.join();
    MpvApi().terminateDestroy(g_mpv);
  } else {
    // The instance stays: destroying it under the thread would crash the closing program.
    LogPrintf("MPV", "The event thread did not end within 3 s; closing without it");
    g_videoThread.detach();
  }
  g_mpv = nullptr;
  ResetMirror();
}

