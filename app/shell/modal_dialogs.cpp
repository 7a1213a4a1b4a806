// The modal dialogs, tracked through the toolkit's modal hook, which every ShowModal passes (the
// GTK message boxes, which run their own loop, included) and which may refuse one. The popup
// menus are found among GTK's windows when the session ends: no hook sees them.
#include "app/shell/modal_dialogs.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kEndPollMs = 10;

class ModalDialogs : public wxModalDialogHook {
 public:
  std::vector<wxDialog*> open;  // innermost last; a dialog whose ShowModal nests is in twice
  bool refusing = false;

 protected:
  int Enter(wxDialog* dialog) override {
    if (refusing) return wxID_CANCEL;
    open.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    const auto last = std::find(open.rbegin(), open.rend(), dialog);
    if (last != open.rend()) open.erase(std::next(last).base());
  }
};

ModalDialogs* g_modals = nullptr;

struct Ending {
  std::function<void()> whenNoneIsOpen;
  std::function<void()> whenStuck;
  std::chrono::steady_clock::time_point stuckAt;
  wxDialog* asked = nullptr;  // the innermost dialog, once it was asked to end
};

// A GTK message box runs its own loop: it ends by its response. Every other dialog runs the
// toolkit's loop, which EndModal ends.
void AskToEnd(wxDialog* dialog) {
  GtkWidget* widget = dialog->GetHandle();
  if (widget && GTK_IS_MESSAGE_DIALOG(widget)) {
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
  } else if (dialog->IsModal()) {
    dialog->EndModal(wxID_CANCEL);
  }
}

// The next step comes; past the bound, what must not wait runs once.
gboolean KeepEnding(Ending& ending) {
  if (ending.whenStuck && std::chrono::steady_clock::now() >= ending.stuckAt) {
    const std::function<void()> stuck = std::move(ending.whenStuck);
    ending.whenStuck = nullptr;
    stuck();
  }
  return G_SOURCE_CONTINUE;
}

// A popup menu runs a loop of its own: the toolkit's PopupMenu returns only once the menu has
// hidden, and until then neither the loop of the dialog it was shown from nor the main one can
// end. Each shown menu is cancelled as Escape would (its PopupMenu returns "nothing chosen").
// True when one was shown.
bool CancelShownMenus() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) g_object_ref(item->data);
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(window)) {
      gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
      shown = true;
    }
  }
  g_list_free_full(windows, g_object_unref);
  return shown;
}

gboolean EndStep(gpointer data) {
  auto* ending = static_cast<Ending*>(data);
  // A menu is innermost of all, over any dialog: the dialogs wait until none is shown.
  if (CancelShownMenus()) return KeepEnding(*ending);
  if (g_modals->open.empty()) {
    // Through the toolkit's event queue: a window closed from a bare GLib callback is never
    // destroyed (its delayed destruction waits for idle handling that nothing wakes), so the
    // loop would not end.
    if (ending->whenNoneIsOpen) wxTheApp->CallAfter(std::move(ending->whenNoneIsOpen));
    delete ending;
    return G_SOURCE_REMOVE;
  }
  // The innermost one is asked once; the next one out only after it has returned.
  wxDialog* innermost = g_modals->open.back();
  if (innermost != ending->asked) {
    ending->asked = innermost;
    AskToEnd(innermost);
  }
  return KeepEnding(*ending);
}

}  // namespace

void TrackModalDialogs() {
  if (g_modals) return;
  g_modals = new ModalDialogs;  // lives to the end of the process, as the hook list does
  g_modals->Register();
}

void EndModalDialogsThen(std::function<void()> whenNoneIsOpen, int boundMs,
                         std::function<void()> whenStuck) {
  TrackModalDialogs();
  g_modals->refusing = true;
  auto* ending = new Ending{std::move(whenNoneIsOpen), std::move(whenStuck),
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs)};
  // From the loop, never from inside the caller: a dialog's loop must be running to be ended.
  g_timeout_add(kEndPollMs, EndStep, ending);
}
