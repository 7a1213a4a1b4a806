#include "other_x_client.h"

#include <X11/Xlib.h>

namespace tb::test {

namespace {

// Errors of this client are its own; those of any other connection go to the handler before.
Display* g_self = nullptr;
bool g_refused = false;
XErrorHandler g_previous = nullptr;

int OnError(Display* display, XErrorEvent* error) {
  if (display != g_self) return g_previous ? g_previous(display, error) : 0;
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

}  // namespace

OtherXClient::OtherXClient(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
  g_self = static_cast<Display*>(display_);
  g_previous = XSetErrorHandler(OnError);
}

OtherXClient::~OtherXClient() {
  // A handler set after ours (the hotkeys' own) stays; ours then passes everything on.
  const XErrorHandler current = XSetErrorHandler(g_previous);
  if (current != OnError) XSetErrorHandler(current);
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
  g_self = nullptr;
}

bool OtherXClient::Grab(unsigned long keysym, unsigned mask) {
  auto* display = static_cast<Display*>(display_);
  if (!display) return false;
  g_refused = false;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  for (unsigned locks : {0u, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)}) {
    XGrabKey(display, code, mask | locks, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(display, False);
  return !g_refused;
}

int OtherXClient::Presses() {
  auto* display = static_cast<Display*>(display_);
  if (!display) return 0;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) ++presses_;
  }
  return presses_;
}

}  // namespace tb::test
