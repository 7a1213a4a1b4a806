// Accelerators and single keys by hardware key code, as an event filter of the whole program.
//
// Accelerators are matched here rather than through the toolkit's accelerator tables, which
// match the character a key types: Ctrl+1 would then be Ctrl+& on a French layout, and Shift+1
// would never be seen as Shift+1. A key that matches is taken, so the toolkit's own menu
// accelerators never see it twice. While a menu is open every key is the menu's.
//
// In key-description mode every key of the main window but F12 is described instead of acted on;
// keys with Alt still reach the menu bar, and a modifier pressed alone waits for its key.
#include "app/shell/key_router.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>

#include "app/app_globals.h"
#include "app/key_commands.h"
#include "app/key_description.h"
#include "app/shell/commands.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "playback/video/video_window.h"
#include "resources/key_tables.h"

namespace {

// A menu of the window is open (the menu bar after F10 or Alt, or a popup menu): GTK then holds
// its grab on a menu shell, and the keys go to the menu bar's window.
bool MenuIsOpen() {
  GtkWidget* grab = gtk_grab_get_current();
  return grab != nullptr && GTK_IS_MENU_SHELL(grab);
}

bool g_keyboardHelp = false;

bool IsModifierKey(int keyCode) {
  switch (keyCode) {
    case WXK_SHIFT:
    case WXK_ALT:
    case WXK_CONTROL:
    case WXK_WINDOWS_LEFT:
    case WXK_WINDOWS_RIGHT:
    case WXK_CAPITAL:
    case WXK_NUMLOCK:
      return true;
    default:
      return false;
  }
}

// Speaks what the key would do; false for the keys the mode leaves alone.
bool DescribeInstead(const wxKeyEvent& key) {
  const int scan = ScanCodeFromHardwareKey(key.GetRawKeyFlags());
  if (scan == kScanF12 || key.AltDown() || key.MetaDown() || IsModifierKey(key.GetKeyCode())) {
    return false;
  }
  Speak(DescribeKey(scan, key.RawControlDown(), key.ShiftDown(), false), true);
  return true;
}

class KeyRouter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_CHAR_HOOK || !g_mainWindow) return Event_Skip;
    wxWindow* target = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!target || wxGetTopLevelParent(target) != g_mainWindow || MenuIsOpen()) return Event_Skip;
    const wxKeyEvent& key = static_cast<wxKeyEvent&>(event);
    if (g_keyboardHelp && DescribeInstead(key)) return Event_Processed;
    const int command = CommandForKey(key);
    if (command == 0) return Event_Skip;
    PostCommand(command);
    return Event_Processed;
  }
};

KeyRouter* g_keyRouter = nullptr;

}  // namespace

int CommandForKey(const wxKeyEvent& event) {
  if (event.AltDown() || event.MetaDown()) return 0;
  const int scan = ScanCodeFromHardwareKey(event.GetRawKeyFlags());
  if (scan == 0) return 0;
  const int modifiers = (event.RawControlDown() ? kModCtrl : 0) | (event.ShiftDown() ? kModShift : 0);
  if (const int command = FindAcceleratorCommand(modifiers, scan)) return command;
  if (g_videoFullscreen && modifiers == kModNone && scan == kScanEscape) return IDM_FULLSCREEN;
  return modifiers == kModNone ? FindSingleKeyCommand(scan) : 0;
}

void ToggleKeyboardHelp() {
  g_keyboardHelp = !g_keyboardHelp;
  Speak(TrUtf8(g_keyboardHelp ? "Keyboard help on" : "Keyboard help off"), true);
}

bool KeyboardHelpOn() { return g_keyboardHelp; }

void InstallKeyRouter() {
  if (g_keyRouter) return;
  g_keyRouter = new KeyRouter;
  wxEvtHandler::AddFilter(g_keyRouter);
}

void UninstallKeyRouter() {
  if (!g_keyRouter) return;
  wxEvtHandler::RemoveFilter(g_keyRouter);
  delete g_keyRouter;
  g_keyRouter = nullptr;
}
