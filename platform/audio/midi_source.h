#pragma once
// Standard MIDI files rendered by FluidSynth through SoundFonts, as float stereo at 44100 Hz.
//
// Offers the SoundFont handles (load, free, the default font of every MIDI stream), the voice
// limit of new streams, and OpenMidiSource. Threads: every FluidSynth object is one thread's own,
// never shared. Each stream has its own synthesizer (with settings of its own) and player, and
// like any Source is used by one thread at a time (the engine's claim on its channel); a
// synthesizer a worker makes ready is handed to the stream that takes it under the font's lock
// and is the stream's alone from then on. Synthesizers are made one at a time (platform/midi). A
// font handle names a file that each stream loads into its own synthesizer. Loading a handle reads
// the font's preset headers into a synthesizer that the first stream of that font takes as its own,
// so the first MIDI item does not read the font twice; once a stream has taken it, a worker reads
// the font into the next one, so a stream's open reads no font unless it follows the one before
// within the time that takes (it then waits for the worker). A synthesizer reads the samples of a
// preset when it chooses it (a program change, or the programs set as it is made), and FluidSynth's
// sample cache keeps one copy of each in memory for all the streams playing it.
//
// Timeline: the file's duration, computed from its tempo map (every tempo change of every
// track), up to the last event of the longest track. There every note still held is let go and
// Read goes on giving the sound that dies away after it (the notes' release and the reverb), for
// at most 10 s, before the stream has ended; the length and a seek stay within the file's
// duration, and a seek to its end ends the stream at once.
//
// Level: louder than FluidSynth's own default, at about the level of mastered music, with a
// limiter that keeps the sum of many loud voices just under full scale.
//
// A seek starts again at its frame with the programs, controllers, pitch bends and SysEx the
// file sent before it, and strikes again the notes held there (by a key or by the sustain
// pedal).
//
// Format 0, 1 and 2 files with a ticks-per-quarter-note division, bare (".mid", ".midi",
// ".kar") or inside a RIFF RMID wrapper (".rmi"). SMPTE-timed files are refused like any file
// that is not MIDI, since the player cannot time them.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"

namespace tb::audio {

// A loaded SoundFont; 0 is none. Handles are never reused within a run. Any thread.
using SoundFontId = uint32_t;

// Loads a SoundFont (.sf2, .sf3). 0 with *error = FileOpen when the file cannot be read, or
// FileFormat when it is no SoundFont FluidSynth can load. The launcher's early load of this
// file, for the voice limit set, is taken instead of reading it again (platform/midi).
SoundFontId LoadSoundFont(const std::string& path, Error* error);

// Whether the font's load was the launcher's early one. False for an unknown handle.
bool SoundFontReadEarly(SoundFontId font);

// Frees a handle: it no longer names a font, and when it was the default the default is none.
// Streams already playing it keep their own copy. False for an unknown or freed handle.
bool FreeSoundFont(SoundFontId font);

// Whether a synthesizer with the font read into it waits for the next stream of it, which then
// opens without reading the font. False for an unknown handle.
bool SoundFontReady(SoundFontId font);

// The font every MIDI stream opened from now on plays (0: none). Streams already open keep
// theirs. False for an unknown handle.
bool SetDefaultSoundFont(SoundFontId font);
SoundFontId DefaultSoundFont();

// The most voices a stream opened from now on sounds at once; 1..65535, initially 128.
bool SetMidiVoices(int voices);
int MidiVoices();

// The midi stream: a Source with a font of its own that can be changed while it plays (setting
// the font it plays already changes nothing).
class MidiSource : public Source {
 public:
  // Plays `font` from now on, with every channel's program chosen again from it. False (and
  // the stream keeps its font) for an unknown handle or a font that no longer loads.
  virtual bool SetFont(SoundFontId font) = 0;
};

// Opens a MIDI file with the default font. `highQuality` selects FluidSynth's highest
// (7th-order) sample interpolation instead of its default 4th-order one. Null on failure, with
// *error = FileOpen (missing or unreadable file), FileFormat (not a MIDI file, or a broken
// one), NotAvailable (no default SoundFont is set, or it no longer loads) or Memory.
std::unique_ptr<MidiSource> OpenMidiSource(const std::string& path, bool highQuality,
                                           Error* error);

}  // namespace tb::audio
