#pragma once
// The SoundFont that MIDI items play, loaded on a worker.
//
// A font is large (a few megabytes to a few hundred) and takes from a fraction of a second to
// several seconds to load on a busy machine, so it is loaded when the first MIDI item opens,
// never at start-up, and again when the setting names another file since the last load; the
// window keeps answering meanwhile. The font of the settings is Debian's General MIDI font when
// none is chosen. A font that does not load is left aside: MIDI items then fail to open.
//
// UI thread; the tasks handed to the poster run there.
#include <chrono>
#include <functional>
#include <string>

extern unsigned g_soundFont;  // the default SoundFont, 0 = none

// Runs a task on the UI thread later (from any thread).
using UiPoster = std::function<void(std::function<void()>)>;

// The font MIDI items play: the file of the settings, else the system's General MIDI font when
// there is one; empty when there is neither.
std::string ChosenSoundFontFile();

// The font of the settings has been tried (or there is none to try): a MIDI item opens at once,
// with g_soundFont.
bool SoundFontSettled();

// Tries the font of the settings on a worker; a call while it loads waits for the same load.
// `ended` is posted once the font has been tried, after `slow` when the load takes more than a
// moment; when the worker is done already, `ended` runs at once, before the call returns.
// Nothing is posted after ShutdownSoundFontLoad.
void SettleSoundFont(const UiPoster& poster, std::function<void()> ended,
                     std::function<void()> slow);

// Starts trying the font of the settings on a worker now, for a MIDI item about to open (the
// first item of the start), unless it is settled or loading already. Nothing waits for it: the
// item's own SettleSoundFont does, and finds the load under way or done.
void StartSoundFontLoad(const UiPoster& poster);

// When the worker of the load under way is done, what waits for it runs now, without waiting
// for the task the worker posted to come round: for a start busy making its window.
void SettleFinishedSoundFontLoad();

// The same, giving the worker up to `bound` to finish first: for a start that has no window to
// show yet and would rather play its first item than start the toolkit.
void SettleSoundFontLoadWithin(std::chrono::milliseconds bound);

// How long a load goes on before `slow` is posted: 400 ms, unless a test wants another moment.
void SetSoundFontMoment(std::chrono::milliseconds moment);

// Whether a load is under way.
bool SoundFontLoading();

// Posts nothing more and forgets the load under way, which ends by itself on its worker (a font
// load cannot be interrupted, and it holds nothing the program frees); the font it makes is freed.
void ShutdownSoundFontLoad();
