// SoundFont loads on a job of the task runner (see soundfont_load.h), watched by another job
// that tells the waiters once the load takes more than a moment. The session's end joins the
// watcher and lets a load still reading its file go with the process.
#include "playback/soundfont_load.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "platform/audio/engine.h"
#include "platform/midi/synth.h"

using namespace tb::audio;

unsigned g_soundFont = 0;

namespace {

// How long a load goes on before the user is told of it.
std::chrono::milliseconds g_moment(400);

std::string g_soundFontFile;    // the file g_soundFont was loaded from, or failed to load from
bool g_soundFontTried = false;  // whether g_soundFontFile was tried

// What a load's worker shares with the UI thread; the worker may outlive the program's wish.
struct Load {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;     // the worker has tried the font
  bool closed = false;   // nothing is posted any more
  SoundFontId font = 0;  // what the worker made, once done
  bool taken = false;    // the UI thread has taken the font (UI thread)
};

struct Waiter {
  std::function<void()> ended;
  std::function<void()> slow;
};

// The load under way, of the UI thread alone.
std::shared_ptr<Load> g_load;
std::string g_loadPath;
UiPoster g_loadPoster;  // where its worker posts
std::vector<Waiter> g_waiters;
// The job that posts the waiters' `slow` once the moment has passed; it returns as soon as the
// load is done or forgotten.
TaskToken g_watcher;
// Told that the load is done or forgotten, the watcher returns at once; this bounds it all the same.
constexpr std::chrono::seconds kWatcherEndBound{5};

void EndWatcher() { WaitForTasksOf(g_watcher, kWatcherEndBound); }

// Makes `font` (0 when it did not load) the default font, loaded from `path`.
void UseFont(const std::string& path, SoundFontId font) {
  g_soundFontTried = true;
  g_soundFontFile = path;
  if (g_soundFont != 0) FreeSoundFont(g_soundFont);  // playing streams keep their copy
  g_soundFont = font;
  if (font == 0) {
    LogPrintf("MIDI", "SoundFont did not load: %s", path.c_str());
    return;
  }
  SetMidiStreamFont(0, font);
  LogPrintf("MIDI", SoundFontReadEarly(font) ? "SoundFont loaded (read as the program started): %s"
                                             : "SoundFont loaded: %s",
            path.c_str());
}

// Nothing more is posted for the load under way; its worker ends by itself.
void ForgetLoad() {
  if (!g_load) return;
  {
    std::lock_guard lock(g_load->mutex);
    g_load->closed = true;
    g_load->ended.notify_all();
  }
  EndWatcher();
  g_load.reset();
  g_loadPath.clear();
}

void StartLoad(const UiPoster& poster);

bool WorkerDone(Load& load) {
  std::lock_guard lock(load.mutex);
  return load.done;
}

// On the UI thread, once the worker of `load` has tried `path`: from the task it posts, or
// earlier when an item asks for the font and finds the worker done. The setting may name another
// file by now: that one is loaded next, for the same waiters.
void LoadEnded(const std::shared_ptr<Load>& load, const std::string& path,
               const UiPoster& poster) {
  if (load->taken) return;
  load->taken = true;
  const SoundFontId font = load->font;
  if (load != g_load) {  // forgotten meanwhile
    if (font != 0) FreeSoundFont(font);
    return;
  }
  EndWatcher();
  g_load.reset();
  g_loadPath.clear();
  UseFont(path, font);
  if (!SoundFontSettled()) {
    StartLoad(poster);
    return;
  }
  std::vector<Waiter> waiters = std::move(g_waiters);
  g_waiters.clear();
  for (Waiter& waiter : waiters) waiter.ended();
}

void StartLoad(const UiPoster& poster) {
  auto load = std::make_shared<Load>();
  g_load = load;
  g_loadPath = ChosenSoundFontFile();
  g_loadPoster = poster;
  SetMidiVoices(MaxVoices);  // the load makes the first stream's synthesizer for that limit
  const bool started = RunTask(TaskToken(), [load, poster, path = g_loadPath](TaskStop) {
    Error error = Error::Ok;
    const SoundFontId font = LoadSoundFont(path, &error);
    std::lock_guard lock(load->mutex);
    load->font = font;
    load->done = true;
    load->ended.notify_all();
    if (load->closed) {
      if (font != 0) FreeSoundFont(font);
      return;
    }
    poster([load, path, poster] { LoadEnded(load, path, poster); });
  });
  if (!started) {  // the session has ended: the font is not read
    load->done = true;
    poster([load, path = g_loadPath, poster] { LoadEnded(load, path, poster); });
    return;
  }
  g_watcher = TaskToken();
  RunTask(g_watcher, [load, poster, moment = g_moment](TaskStop) {
    std::unique_lock lock(load->mutex);
    if (load->ended.wait_for(lock, moment, [&] { return load->done || load->closed; })) return;
    poster([load] {
      if (load != g_load) return;
      for (const Waiter& waiter : g_waiters) {
        if (waiter.slow) waiter.slow();
      }
    });
  });
}

// The load under way is done: its end runs now rather than when its posted task comes round
// (LoadEnded lets go of g_load, so it gets copies).
void EndFinishedLoad() {
  const std::shared_ptr<Load> load = g_load;
  const std::string path = g_loadPath;
  const UiPoster poster = g_loadPoster;
  LoadEnded(load, path, poster);
}

}  // namespace

std::string ChosenSoundFontFile() {
  std::string path = WideToPath(SoundFont);
  std::error_code error;
  if (path.empty() && std::filesystem::exists(tb::midi::kSystemSoundFont, error)) {
    path = tb::midi::kSystemSoundFont;
  }
  return path;
}

bool SoundFontSettled() {
  const std::string path = ChosenSoundFontFile();
  return path.empty() || (g_soundFontTried && path == g_soundFontFile);
}

void SettleSoundFont(const UiPoster& poster, std::function<void()> ended,
                     std::function<void()> slow) {
  g_waiters.push_back({std::move(ended), std::move(slow)});
  if (g_load && g_loadPath == ChosenSoundFontFile()) {
    if (WorkerDone(*g_load)) EndFinishedLoad();
    return;
  }
  ForgetLoad();  // the setting names another file now
  StartLoad(poster);
}

void SettleFinishedSoundFontLoad() {
  if (g_load && !g_waiters.empty() && WorkerDone(*g_load)) EndFinishedLoad();
}

void SettleSoundFontLoadWithin(std::chrono::milliseconds bound) {
  const std::shared_ptr<Load> load = g_load;
  if (!load || g_waiters.empty()) return;
  {
    std::unique_lock lock(load->mutex);
    load->ended.wait_for(lock, bound, [&] { return load->done; });
  }
  SettleFinishedSoundFontLoad();
}

void StartSoundFontLoad(const UiPoster& poster) {
  if (SoundFontSettled() || (g_load && g_loadPath == ChosenSoundFontFile())) return;
  ForgetLoad();
  StartLoad(poster);
}

void SetSoundFontMoment(std::chrono::milliseconds moment) { g_moment = moment; }

bool SoundFontLoading() { return g_load != nullptr; }

void ShutdownSoundFontLoad() {
  ForgetLoad();
  g_waiters.clear();
}
