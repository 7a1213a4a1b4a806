#include "dialog_driver.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>

namespace tb::test {

bool RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (loop.Pending()) loop.Dispatch();
    // What was posted before the loop began waits for an idle pass the loop may never make.
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    loop.DispatchTimeout(20);
  }
  return true;
}

wxDialog* OpenModalDialog(int id) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->GetId() == id && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

wxWindow* WindowWithKeyboard() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (window->IsShown() && gtk_window_is_active(GTK_WINDOW(window->GetHandle()))) return window;
  }
  return nullptr;
}

bool ProgramHasKeyboard() { return WindowWithKeyboard() != nullptr; }

bool KeysReach(const wxWindow* control) {
  return wxWindow::FindFocus() == control && ProgramHasKeyboard();
}

// The test display has no window manager of its own: when another program's window takes the
// X focus, nothing gives it back. The window asks for it, as a window manager would give it, at
// most twice a second.
void AskForKeyboard(const wxWindow* window) {
  static auto lastAsked = std::chrono::steady_clock::time_point{};
  const auto now = std::chrono::steady_clock::now();
  if (now - lastAsked < std::chrono::milliseconds(500)) return;
  lastAsked = now;
  if (const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window))) {
    gtk_window_present(GTK_WINDOW(top->GetHandle()));
  }
}

bool PressKey(const wxWindow* control, int key, int modifiers) {
  if (!KeysReach(control)) return false;
  wxUIActionSimulator().Char(key, modifiers);
  return true;
}

std::string DescribeStall(int dialogId, const wxDialog* dialog, const wxWindow* control, size_t step,
                          size_t steps) {
  std::string text = "dialog " + std::to_string(dialogId) + " did not close";
  if (dialog == nullptr) return text + " (it never opened)";
  text += "; step " + std::to_string(step + 1) + " of " + std::to_string(steps) + " was waiting";
  if (control == nullptr) return text + "; its control is missing";
  const wxWindow* focus = wxWindow::FindFocus();
  text += focus == control ? "; the control had the focus"
          : focus == nullptr
              ? "; nothing had the focus"
              : "; the focus was on " + wxString(focus->GetClassInfo()->GetClassName()).utf8_string() +
                    " " + std::to_string(focus->GetId());
  text += ProgramHasKeyboard() ? ", the program had the keyboard"
                               : ", the program did not have the keyboard";
  return text;
}

namespace {

// Whether the window with the keyboard is one `dialog` opened (its owner, or its owner's owner).
bool OpenedByDialogWithKeyboard(const wxDialog* dialog) {
  const wxWindow* active = WindowWithKeyboard();
  for (const wxWindow* owner = active ? active->GetParent() : nullptr; owner;
       owner = owner->GetParent()) {
    if (owner == dialog) return true;
  }
  return false;
}

}  // namespace

ModalDialogSteps::ModalDialogSteps(int dialogId, std::vector<Step> steps,
                                   std::chrono::seconds hangGuard)
    : dialogId_(dialogId), steps_(std::move(steps)), tickLimit_(static_cast<int>(hangGuard / kTick)) {
  Start(static_cast<int>(kTick.count()));
}

void ModalDialogSteps::Notify() {
  wxDialog* dialog = OpenModalDialog(dialogId_);
  if (next_ == steps_.size() && dialog == nullptr) {
    Stop();
    return;
  }
  if (++ticks_ > tickLimit_) {
    ADD_FAILURE() << DescribeStall(dialogId_, dialog, dialog, next_, steps_.size());
    if (dialog) dialog->EndModal(wxID_ABORT);
    Stop();
    return;
  }
  if (dialog == nullptr || next_ == steps_.size()) return;
  if (WindowWithKeyboard() != dialog) {
    if (!OpenedByDialogWithKeyboard(dialog)) AskForKeyboard(dialog);
    return;
  }
  if (steps_[next_](*dialog)) ++next_;
}

}  // namespace tb::test
