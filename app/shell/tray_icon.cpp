// The tray icon and hiding the main window to it.
//
// The toolkit's icon is an XEmbed status icon: it shows only while a notification area (the
// owner of the _NET_SYSTEM_TRAY selection) holds it. That area is looked for at each hide, and
// watched while the window is hidden: when it goes away the window is minimised in its place,
// where the window list and Alt+Tab still find it.
#include "app/shell/tray_icon.h"

#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <vector>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/shell/commands.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "resources/app_icon.h"
#include "resources/command_ids.h"

namespace {

constexpr int kTrayWatchMs = 1000;

// The tray menu; id 0 is a separator.
struct TrayMenuRow {
  int id;
  const char* text;
};
constexpr TrayMenuRow kTrayMenu[] = {
    {IDM_RESTORE, "&Restore"}, {0, nullptr},          {IDM_PLAY_PAUSE, "&Play/Pause"},
    {IDM_STOP, "&Stop"},       {IDM_PREVIOUS, "P&revious"}, {IDM_NEXT, "&Next"},
    {0, nullptr},              {IDM_TRAY_EXIT, "E&xit"},
};

class TrayIcon : public wxTaskBarIcon {
 public:
  TrayIcon() : watch_(this) {
    // GTK reports a click of the left button as the icon's activation, the double click of other
    // systems.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [](wxTaskBarIconEvent&) { RestoreFromTray(); });
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [](wxTaskBarIconEvent&) { RestoreFromTray(); });
    // After the menu has closed: Exit destroys this icon.
    Bind(wxEVT_MENU, [](wxCommandEvent& event) { PostCommand(event.GetId()); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CheckTrayStillThere(); });
  }

  void WatchTray(bool on) {
    if (!on) {
      watch_.Stop();
    } else if (!watch_.IsRunning()) {
      watch_.Start(kTrayWatchMs);
    }
  }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;
    for (const TrayMenuRow& row : kTrayMenu) {
      if (row.id == 0) {
        menu->AppendSeparator();
      } else {
        menu->Append(row.id, wxString(Tr(row.text)));
      }
    }
    return menu;
  }

 private:
  void CheckTrayStillThere();

  wxTimer watch_;
};

TrayIcon* g_trayIcon = nullptr;
// What the hide put away: the dialogs it hid with the window, and the control that had the focus.
std::vector<wxWeakRef<wxWindow>> g_hiddenDialogs;
wxWeakRef<wxWindow> g_focusBeforeHide;

wxFrame* MainFrame() { return dynamic_cast<wxFrame*>(g_mainWindow); }

// A modal dialog or a message box, which waits for an answer the user could no longer give.
bool ModalDialogOpen() {
  bool open = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_modal(window) && gtk_widget_get_visible(GTK_WIDGET(window))) open = true;
  }
  g_list_free(toplevels);
  return open;
}

// Adds the icon once; false when no tray is there to show it.
bool ShowTrayIcon() {
  if (!wxTaskBarIcon::IsAvailable()) return false;
  if (g_trayIcon && g_trayIcon->IsIconInstalled()) return true;
  if (!g_trayIcon) g_trayIcon = new TrayIcon;
  return g_trayIcon->SetIcon(wxBitmapBundle(wxIcon(kAppIconXpm)), "Tallowbrook");
}

void MinimizeInstead(wxFrame* frame) {
  frame->Iconize(true);
  Speak(TrUtf8("No notification area: the window is minimized instead"), true);
}

void ShowHiddenDialogs() {
  for (const wxWeakRef<wxWindow>& dialog : g_hiddenDialogs) {
    if (dialog) dialog->Show();
  }
  g_hiddenDialogs.clear();
}

void TrayIcon::CheckTrayStillThere() {
  wxFrame* frame = MainFrame();
  if (frame != nullptr && !frame->IsShown() && wxTaskBarIcon::IsAvailable()) return;
  WatchTray(false);
  if (frame == nullptr || frame->IsShown()) return;
  MinimizeInstead(frame);
  frame->Show();
  ShowHiddenDialogs();
}

}  // namespace

void HideToTray() {
  wxFrame* frame = MainFrame();
  if (frame == nullptr || !frame->IsShown()) return;
  if (ModalDialogOpen()) {
    Speak(TrUtf8("Close the open dialog first"), true);
    return;
  }
  g_focusBeforeHide = wxWindow::FindFocus();
  if (!ShowTrayIcon()) {
    if (!frame->IsIconized()) MinimizeInstead(frame);
    return;
  }
  g_hiddenDialogs.clear();
  for (wxWindow* window : wxTopLevelWindows) {
    if (window != frame && window->IsShown() && wxGetTopLevelParent(window->GetParent()) == frame) {
      g_hiddenDialogs.emplace_back(window);
      window->Hide();
    }
  }
  frame->Hide();
  g_trayIcon->WatchTray(true);
  Speak(TrUtf8("Hidden to tray"), true);
}

void RestoreFromTray() {
  wxFrame* frame = MainFrame();
  if (frame == nullptr) return;
  if (g_trayIcon) g_trayIcon->WatchTray(false);
  // Deiconified first: a window minimised, then hidden, would map minimised again (which would
  // hide it to the tray again). The toolkit forgets that state once the window is hidden.
  gtk_window_deiconify(GTK_WINDOW(frame->GetHandle()));
  frame->Show();
  if (frame->IsIconized()) frame->Iconize(false);
  frame->Raise();
  ShowHiddenDialogs();
  wxWindow* focus = g_focusBeforeHide.get();
  g_focusBeforeHide = nullptr;
  if (focus && focus->IsShownOnScreen()) {
    wxGetTopLevelParent(focus)->Raise();
    focus->SetFocus();
  }
}

void ToggleWindow() {
  wxFrame* frame = MainFrame();
  if (frame == nullptr) return;
  if (frame->IsShown() && !frame->IsIconized()) {
    HideToTray();
  } else {
    RestoreFromTray();
  }
}

void OnMainWindowMinimized() {
  wxFrame* frame = MainFrame();
  if (frame == nullptr || !frame->IsShown() || !MinimizeToTray || !wxTaskBarIcon::IsAvailable()) {
    return;
  }
  HideToTray();
}

void RemoveTrayIcon() {
  if (g_trayIcon == nullptr) return;
  g_trayIcon->WatchTray(false);
  g_trayIcon->RemoveIcon();
  g_trayIcon->Destroy();
  g_trayIcon = nullptr;
  g_hiddenDialogs.clear();
  g_focusBeforeHide = nullptr;
}
