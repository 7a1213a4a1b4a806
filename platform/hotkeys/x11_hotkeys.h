#pragma once
// System-wide key combinations on an X11 display, as passive key grabs on the root window, and
// what the current keyboard layout puts on each key.
//
// The module keeps a connection of its own to the display, apart from the toolkit's, and a
// reader thread that waits on it: a grabbed combination pressed in any program reaches the
// pressed function on that thread, never blocking the caller's event loop. Each combination is
// grabbed once for every state of NumLock and CapsLock, so it holds whichever is on. A
// combination that another client holds already (the server answers BadAccess) is reported as
// taken and stays unheld. When the keyboard's mapping changes (another layout chosen), every
// combination is grabbed again on the keys where its keysym now lies.
//
// Combinations are named by keysym, not key code, so Ctrl+A is the key that types "a" on the
// current layout. Functions may be called from any thread.
#include <functional>
#include <string>
#include <vector>

// Modifier bits of a combination; the same values as in the settings file.
enum HotkeyModifier : unsigned {
  kHotkeyAlt = 1,
  kHotkeyCtrl = 2,
  kHotkeyShift = 4,
  kHotkeySuper = 8,
};

enum class GrabResult {
  kHeld,       // the combination is this program's until released
  kTaken,      // another client holds it
  kNoKey,      // no key of the current layout types this keysym
  kNoDisplay,  // the module is not started
};

// Opens the connection to `displayName` (null: $DISPLAY) and starts the reader thread.
// `pressed` gets the id of a held combination each time it is pressed (auto-repeat included),
// on the reader thread. False when the display cannot be opened; the module then holds nothing.
bool StartHotkeys(const char* displayName, std::function<void(int id)> pressed);

// Releases every combination, stops the reader thread and closes the connection. Harmless when
// not started.
void StopHotkeys();

bool HotkeysStarted();

// Grabs `keysym` with `modifiers` (HotkeyModifier bits) under `id`, replacing what `id` held.
// The answer is the server's, read before the call returns.
GrabResult GrabHotkey(int id, unsigned modifiers, unsigned long keysym);

// Whether `keysym` with `modifiers` could be held now, found by grabbing it and letting it go at
// once: kTaken when another client holds it, or an id of this module does.
GrabResult ProbeHotkey(unsigned modifiers, unsigned long keysym);

// Releases what `id` holds; nothing when it holds nothing.
void ReleaseHotkey(int id);

// Whether `id` holds its combination now (after a mapping change, too).
bool HotkeyHeld(int id);

// The keysyms of hardware key `keycode` in the current layout group, unshifted first then
// shifted (NoSymbol, 0, where a level is empty); empty when the module is not started.
std::vector<unsigned long> KeysymsOfKeycode(unsigned keycode);

// The hardware key code that types `keysym` in the current layout, 0 when none does.
unsigned KeycodeOfKeysym(unsigned long keysym);
