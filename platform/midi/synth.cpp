#include "platform/midi/synth.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tb::midi {
namespace {

// FluidSynth's own gain of 0.2 leaves General MIDI music some 15 dB below mastered recordings.
// Measured through the General MIDI font Debian ships, on a full band arrangement (drums, bass,
// piano chords, a string pad and a lead; velocities 60 to 100, channel volume 100): at 0.2 it
// peaks at -10.3 dBFS with an RMS of -24.3 dBFS; at 0.5 at -2.4 dBFS with -16.4 dBFS, the level
// of ordinary music. The same arrangement played softly (velocities 60 to 80) peaks at -5 dBFS.
// Many loud voices at once can still sum past full scale; the limiter takes care of those.
constexpr float kGain = 0.5f;

// The early load: begun once, taken once. Its thread ends by itself; a load taken for another
// font or limit is freed by whichever of the two, thread or taker, comes last.
struct EarlyLoad {
  std::mutex lock;
  std::condition_variable ended;
  bool begun = false;
  bool synthMade = false;  // FluidSynth's one-time setup, done by the first synthesizer, is over
  bool done = false;
  bool taken = false;
  bool unwanted = false;
  std::string path;
  int voices = 0;
  Synth made;
  int id = FLUID_FAILED;
};

EarlyLoad& Early() {
  static EarlyLoad* load = new EarlyLoad;  // never destroyed: its thread may outlive main
  return *load;
}

std::atomic<EarlyFontTaker> g_taker{nullptr};

int ReadFont(const Synth& made, const std::string& path) {
  return made.synth ? fluid_synth_sfload(made.synth, path.c_str(), 1) : FLUID_FAILED;
}

}  // namespace

void Synth::Free() {
  if (synth) delete_fluid_synth(synth);
  if (settings) delete_fluid_settings(settings);
  *this = {};
}

void QuietFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
  });
}

// The sample data of a font are read when a preset is chosen, and only those of its zones: a
// file plays after one pass over its preset headers, however large its samples (reading every
// sample first took a 200 MB font seconds, most of them for instruments the file never plays).
// The sample cache hands one copy of a sample to every synthesizer that plays it, as their
// memory-locking settings match.
Synth NewSynth(int voices) {
  Synth made;
  made.settings = new_fluid_settings();
  if (!made.settings) return made;
  fluid_settings_setnum(made.settings, "synth.sample-rate", kSynthRate);
  fluid_settings_setint(made.settings, "synth.polyphony", voices);
  fluid_settings_setint(made.settings, "synth.lock-memory", 0);
  fluid_settings_setint(made.settings, "synth.dynamic-sample-loading", 1);
  fluid_settings_setnum(made.settings, "synth.gain", kGain);
  // The first synthesizer of the process fills tables that every later one copies as it is made,
  // and FluidSynth lets a second one be made while the first is still filling them.
  static std::mutex making;
  std::lock_guard guard(making);
  made.synth = new_fluid_synth(made.settings);
  return made;
}

Synth SynthWithFont(const std::string& path, int voices, int* id) {
  Synth made = NewSynth(voices);
  *id = ReadFont(made, path);
  return made;
}

void StartEarlyFontLoad(const std::string& path, int voices) {
  EarlyLoad& e = Early();
  std::lock_guard guard(e.lock);
  if (e.begun) return;
  QuietFluidSynth();
  e.path = path;
  e.voices = voices;
  try {
    std::thread([&e, path, voices] {
      Synth made = NewSynth(voices);
      {
        std::lock_guard held(e.lock);
        e.synthMade = true;
      }
      e.ended.notify_all();
      const int id = ReadFont(made, path);
      std::lock_guard done(e.lock);
      e.done = true;
      if (e.unwanted) {
        made.Free();
        return;
      }
      e.made = made;
      e.id = id;
      e.ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread to be had: the program reads the font itself
  }
  e.begun = true;
}

bool TakeEarlyFont(const std::string& path, int voices, Synth* synth, int* id) {
  EarlyLoad& e = Early();
  std::unique_lock guard(e.lock);
  if (!e.begun || e.taken) return false;
  e.taken = true;
  if (path != e.path || voices != e.voices) {
    e.unwanted = true;
    e.made.Free();  // nothing yet while the thread runs
    // The program makes a synthesizer of its own next, with its own copy of NewSynth's lock:
    // not while the first one of the process is still being made.
    e.ended.wait(guard, [&e] { return e.synthMade; });
    return false;
  }
  e.ended.wait(guard, [&e] { return e.done; });
  if (e.id == FLUID_FAILED) {
    e.made.Free();
    return false;
  }
  *synth = e.made;
  *id = e.id;
  e.made = {};
  return true;
}

void InstallEarlyFontTaker(EarlyFontTaker taker) { g_taker.store(taker); }

bool TakeInstalledEarlyFont(const std::string& path, int voices, Synth* synth, int* id) {
  const EarlyFontTaker taker = g_taker.load();
  return taker != nullptr && taker(path, voices, synth, id);
}

bool IsMidiFileName(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(path.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* known : {".mid", ".midi", ".kar", ".rmi"}) {
    if (extension == known) return true;
  }
  return false;
}

}  // namespace tb::midi
