// Passive key grabs on the root window through a private Xlib connection.
//
// Every use of the connection holds g_mutex, so the reader thread and the callers never use it at
// once. The reader waits in poll() without the lock, on the connection and on a pipe that wakes
// it when a caller has used the connection (a caller's round trip may have queued events that
// poll() no longer sees on the socket).
//
// Xlib reports a refused grab through the process's one error handler, which the toolkit set
// before us: ours records errors of this connection and hands every other one to the toolkit's.
#include "platform/hotkeys/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Combination {
  unsigned modifiers = 0;  // HotkeyModifier bits
  unsigned long keysym = 0;
  std::vector<unsigned> keycodes;  // where it is grabbed now, none when not held
  unsigned mask = 0;               // the X modifier mask grabbed
};

std::mutex g_mutex;
Display* g_display = nullptr;
Window g_root = 0;
std::map<int, Combination> g_combinations;
std::function<void(int)> g_pressed;
std::thread g_reader;
std::atomic<bool> g_stopping{false};
int g_wake[2] = {-1, -1};

// Masks of the lock keys and of Alt and Super, from the server's modifier map.
unsigned g_numLockMask = Mod2Mask;
unsigned g_altMask = Mod1Mask;
unsigned g_superMask = Mod4Mask;

XErrorHandler g_previousHandler = nullptr;
bool g_refused = false;  // a request of this connection failed since the flag was cleared

int OnXError(Display* display, XErrorEvent* error) {
  if (display == g_display) {
    g_refused = true;
    return 0;
  }
  return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void WakeReader() {
  const char byte = 1;
  if (g_wake[1] >= 0) (void)!write(g_wake[1], &byte, 1);
}

unsigned MaskOfKeysym(XModifierKeymap* map, unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(g_display, keysym);
  if (code == 0) return 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) return 1u << modifier;
    }
  }
  return 0;
}

void ReadModifierMasks() {
  XModifierKeymap* map = XGetModifierMapping(g_display);
  if (!map) return;
  if (unsigned mask = MaskOfKeysym(map, XK_Num_Lock)) g_numLockMask = mask;
  if (unsigned mask = MaskOfKeysym(map, XK_Alt_L)) g_altMask = mask;
  if (unsigned mask = MaskOfKeysym(map, XK_Super_L)) g_superMask = mask;
  XFreeModifiermap(map);
}

unsigned XMaskOf(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kHotkeyAlt) mask |= g_altMask;
  if (modifiers & kHotkeyCtrl) mask |= ControlMask;
  if (modifiers & kHotkeyShift) mask |= ShiftMask;
  if (modifiers & kHotkeySuper) mask |= g_superMask;
  return mask;
}

// The lock states a grab must cover: none, NumLock, CapsLock, both.
unsigned LockVariant(int n) {
  return ((n & 1) ? g_numLockMask : 0) | ((n & 2) ? LockMask : 0);
}

void Ungrab(Combination& combination) {
  for (unsigned code : combination.keycodes) {
    for (int n = 0; n < 4; ++n) {
      XUngrabKey(g_display, static_cast<int>(code), combination.mask | LockVariant(n), g_root);
    }
  }
  combination.keycodes.clear();
}

// The server's keysyms of `keycode` in `group`, unshifted then shifted, asked for afresh: the
// copy Xlib keeps of the keyboard's map can lag behind a layout change.
std::vector<unsigned long> LevelsOf(unsigned keycode, int group) {
  int perKey = 0;
  KeySym* map = XGetKeyboardMapping(g_display, static_cast<KeyCode>(keycode), 1, &perKey);
  if (!map) return {};
  std::vector<unsigned long> levels;
  for (int level = 0; level < 2; ++level) {
    const int column = 2 * group + level;
    levels.push_back(column < perKey ? map[column] : NoSymbol);
  }
  XFree(map);
  // A group of one level types the same shifted.
  if (levels[1] == NoSymbol) levels[1] = levels[0];
  return levels;
}

int CurrentGroup() {
  XkbStateRec state{};
  XkbGetState(g_display, XkbUseCoreKbd, &state);
  return state.group < 2 ? state.group : 0;
}

// The keys that type `keysym` unshifted in the current group (a keyboard may have several play
// keys), else the keys that type it shifted.
std::vector<unsigned> KeycodesOf(unsigned long keysym) {
  int low = 0, high = 0;
  XDisplayKeycodes(g_display, &low, &high);
  int perKey = 0;
  KeySym* map = XGetKeyboardMapping(g_display, static_cast<KeyCode>(low), high - low + 1, &perKey);
  if (!map) return {};
  const int group = CurrentGroup();
  std::vector<unsigned> codes;
  for (int level = 0; level < 2 && codes.empty(); ++level) {
    const int column = 2 * group + level;
    if (column >= perKey) break;
    for (int code = low; code <= high; ++code) {
      if (map[(code - low) * perKey + column] == keysym) codes.push_back(static_cast<unsigned>(code));
    }
  }
  XFree(map);
  return codes;
}

bool HeldByAnother(int id, const std::vector<unsigned>& codes, unsigned mask) {
  for (const auto& [other, held] : g_combinations) {
    if (other == id || held.mask != mask) continue;
    for (unsigned code : held.keycodes) {
      if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
    }
  }
  return false;
}

// Grabs every key and lock variant; when the server refuses one, none is kept. A combination
// that another id holds already counts as taken (the server would give it to us twice).
// Caller holds g_mutex.
GrabResult Grab(int id, Combination& combination) {
  Ungrab(combination);
  const std::vector<unsigned> codes = KeycodesOf(combination.keysym);
  if (codes.empty()) return GrabResult::kNoKey;
  const unsigned mask = XMaskOf(combination.modifiers);
  if (HeldByAnother(id, codes, mask)) return GrabResult::kTaken;
  XSync(g_display, False);
  g_refused = false;
  for (unsigned code : codes) {
    for (int n = 0; n < 4; ++n) {
      XGrabKey(g_display, static_cast<int>(code), mask | LockVariant(n), g_root, False,
               GrabModeAsync, GrabModeAsync);
    }
  }
  XSync(g_display, False);
  combination.keycodes = codes;
  combination.mask = mask;
  if (g_refused) {
    // The variants the server granted go too, so another program's combination stays whole.
    Ungrab(combination);
    XSync(g_display, False);
    g_refused = false;
    return GrabResult::kTaken;
  }
  return GrabResult::kHeld;
}

// Whether a key press is a held combination, and which. Caller holds g_mutex.
bool FindPressed(const XKeyEvent& key, int* id) {
  const unsigned relevant = ControlMask | ShiftMask | g_altMask | g_superMask;
  for (const auto& [candidate, combination] : g_combinations) {
    const auto& codes = combination.keycodes;
    if (combination.mask == (key.state & relevant) &&
        std::find(codes.begin(), codes.end(), key.keycode) != codes.end()) {
      *id = candidate;
      return true;
    }
  }
  return false;
}

void RegrabAll() {
  ReadModifierMasks();
  for (auto& [id, combination] : g_combinations) Ungrab(combination);
  for (auto& [id, combination] : g_combinations) Grab(id, combination);
}

// True when the server has closed the connection. No Xlib call may touch it then: Xlib meets the
// loss inside the call, and the program's handler of a lost display never returns to the caller.
bool ConnectionLost(int fd) {
  pollfd wait = {fd, POLLIN, 0};
  return poll(&wait, 1, 0) > 0 && (wait.revents & (POLLHUP | POLLERR)) != 0;
}

void ReadEvents() {
  pollfd waits[2] = {{ConnectionNumber(g_display), POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  while (!g_stopping.load()) {
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[0].revents & (POLLHUP | POLLERR)) break;  // the display is gone
    if (waits[1].revents & POLLIN) {
      char drain[64];
      while (read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    std::vector<int> pressed;
    std::function<void(int)> notify;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_stopping.load()) break;
      bool mappingChanged = false;
      while (XPending(g_display) > 0) {
        XEvent event;
        XNextEvent(g_display, &event);
        int id = 0;
        if (event.type == KeyPress && FindPressed(event.xkey, &id)) pressed.push_back(id);
        if (event.type == MappingNotify) {
          XRefreshKeyboardMapping(&event.xmapping);
          mappingChanged = true;
        }
      }
      if (mappingChanged) RegrabAll();
      notify = g_pressed;
    }
    if (notify) {
      for (int id : pressed) notify(id);
    }
  }
}

}  // namespace

bool StartHotkeys(const char* displayName, std::function<void(int id)> pressed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_display) return true;
  Display* display = XOpenDisplay(displayName);
  if (!display) return false;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return false;
  }
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  g_display = display;
  g_root = DefaultRootWindow(display);
  g_pressed = std::move(pressed);
  g_previousHandler = XSetErrorHandler(OnXError);
  ReadModifierMasks();
  g_stopping = false;
  g_reader = std::thread(ReadEvents);
  return true;
}

void StopHotkeys() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_display) return;
    g_stopping = true;
    WakeReader();
  }
  g_reader.join();
  std::lock_guard<std::mutex> lock(g_mutex);
  // With the display gone its grabs went with it, and the connection is left as it is.
  if (!ConnectionLost(ConnectionNumber(g_display))) {
    for (auto& [id, combination] : g_combinations) {
      (void)id;
      Ungrab(combination);
    }
    XSync(g_display, False);
    XCloseDisplay(g_display);
  }
  g_combinations.clear();
  // A handler set after ours stays; ours passes on everything once the connection is gone.
  const XErrorHandler current = XSetErrorHandler(g_previousHandler);
  if (current != OnXError) XSetErrorHandler(current);
  g_display = nullptr;
  g_pressed = nullptr;
  close(g_wake[0]);
  close(g_wake[1]);
  g_wake[0] = g_wake[1] = -1;
}

bool HotkeysStarted() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_display != nullptr;
}

GrabResult GrabHotkey(int id, unsigned modifiers, unsigned long keysym) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return GrabResult::kNoDisplay;
  Combination& combination = g_combinations[id];
  Ungrab(combination);
  combination.modifiers = modifiers;
  combination.keysym = keysym;
  const GrabResult result = Grab(id, combination);
  WakeReader();
  return result;
}

GrabResult ProbeHotkey(unsigned modifiers, unsigned long keysym) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return GrabResult::kNoDisplay;
  Combination probe;
  probe.modifiers = modifiers;
  probe.keysym = keysym;
  // An id no combination has, so every held one counts as another's.
  const GrabResult result = Grab(std::numeric_limits<int>::min(), probe);
  Ungrab(probe);
  XSync(g_display, False);
  WakeReader();
  return result;
}

void ReleaseHotkey(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return;
  auto found = g_combinations.find(id);
  if (found == g_combinations.end()) return;
  // With the display gone its grabs went with it, and no Xlib call may touch the connection.
  if (!ConnectionLost(ConnectionNumber(g_display))) {
    Ungrab(found->second);
    XSync(g_display, False);
  }
  g_combinations.erase(found);
  WakeReader();
}

bool HotkeyHeld(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto found = g_combinations.find(id);
  return found != g_combinations.end() && !found->second.keycodes.empty();
}

std::vector<unsigned long> KeysymsOfKeycode(unsigned keycode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display || keycode < 8 || keycode > 255) return {};
  std::vector<unsigned long> levels = LevelsOf(keycode, CurrentGroup());
  WakeReader();
  return levels;
}

unsigned KeycodeOfKeysym(unsigned long keysym) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_display) return 0;
  const std::vector<unsigned> codes = KeycodesOf(keysym);
  WakeReader();
  return codes.empty() ? 0 : codes.front();
}
