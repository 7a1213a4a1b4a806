#pragma once
// FluidSynth synthesizers as every MIDI stream has them, and a SoundFont read into one before the
// program itself is loaded.
//  - NewSynth / SynthWithFont: a synthesizer at the engine's rate with the player's settings,
//    empty or with a font read into it.
//  - StartEarlyFontLoad / TakeEarlyFont: the launcher begins reading the first item's font on a
//    thread of its own while the program's libraries load; the program takes it when it asks for
//    that very font with that voice limit, and otherwise reads its own.
//  - InstallEarlyFontTaker / TakeInstalledEarlyFont: how the program, a library of its own, reaches
//    the launcher's TakeEarlyFont.
//  - IsMidiFileName: the names MIDI files go by.
#include <fluidsynth.h>

#include <string>
#include <string_view>

namespace tb::midi {

constexpr int kSynthRate = 44100;  // the engine's rate

// The General MIDI font Debian installs for every synthesizer, used while no SoundFont is chosen
// so that MIDI files play out of the box.
inline constexpr char kSystemSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

// A synthesizer and its settings, which it owns: no two synthesizers share settings, and each is
// used by one thread at a time (the one that made it, then the stream that takes it). They are
// made one at a time. The only state FluidSynth shares between them is its sample cache, which
// it guards itself.
struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;

  void Free();
};

// FluidSynth prints to stderr by default; the reading threads must not log.
void QuietFluidSynth();

// A synthesizer for `voices` voices at most, empty when FluidSynth could not make one.
Synth NewSynth(int voices);

// NewSynth with the font at `path` read into it; *id is FluidSynth's id of the font in it, or
// FLUID_FAILED when the font did not load (the synthesizer is made all the same).
Synth SynthWithFont(const std::string& path, int voices, int* id);

// Begins SynthWithFont(path, voices) on a thread of its own (once; later calls do nothing).
void StartEarlyFontLoad(const std::string& path, int voices);

// The early load's synthesizer, once, when it was begun for this `path` and `voices`: waits for
// its end. False, with nothing taken, when it was not begun or was begun for another font or
// limit (it is then freed) or its font did not load.
bool TakeEarlyFont(const std::string& path, int voices, Synth* synth, int* id);

using EarlyFontTaker = bool (*)(const std::string& path, int voices, Synth* synth, int* id);

// The launcher's TakeEarlyFont, for TakeInstalledEarlyFont to call; none until installed.
void InstallEarlyFontTaker(EarlyFontTaker taker);
bool TakeInstalledEarlyFont(const std::string& path, int voices, Synth* synth, int* id);

// Whether the path ends in a MIDI file's extension (.mid, .midi, .kar, .rmi, in any case), from
// its last dot on.
bool IsMidiFileName(std::string_view path);

}  // namespace tb::midi
