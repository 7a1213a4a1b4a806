/*
 * Drives real wx dialogs for tests. RunLoopUntil pumps the toolkit loop until a condition holds or
 * a time limit passes. Queries about which window is active and whether a GTK grab takes the keys
 * decide when PressKey may press. ModalDialogSteps runs its steps from a 20 ms timer inside the
 * dialog's own modal loop and ends the dialog when its hang guard runs out. AtSpiDump spawns a
 * Python script that reads this process's accessible tree, and the loop has to keep running while
 * the script asks its questions.
 */
#include "dialog_driver.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <utility>
#include <vector>

#include "test_support.h"

// posix_spawn receives environ, so the script inherits the test's own environment.
extern char** environ;

namespace tb::test {

bool RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  wxGUIEventLoop loop;
  // Activating the local loop lets Pending and Dispatch handle the events here, even when no other
  // loop is running.
  wxEventLoopActivator activate(&loop);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The limit is checked only between passes, so one pass plus up to 20 ms may run past it. If
    // done() is already true, the function returns with no dispatch.
    if (std::chrono::steady_clock::now() > end) return false;
    while (loop.Pending()) loop.Dispatch();
    // What was posted before the loop began waits for an idle pass the loop may never make.
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    // Each wait lasts at most 20 ms, so done() is polled even when no events arrive.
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

GtkWidget* KeysTakenAwayFrom(const wxWindow* control) {
  GtkWidget* grab = gtk_grab_get_current();
  GtkWidget* widget = control->GetHandle();
  // A grab held by the control's own widget, or by an ancestor of it, does not take keys away from
  // the control.
  if (grab == nullptr || widget == grab || gtk_widget_is_ancestor(widget, grab)) return nullptr;
  return grab;
}

bool KeysReach(const wxWindow* control) {
  return wxWindow::FindFocus() == control && ProgramHasKeyboard() &&
         KeysTakenAwayFrom(control) == nullptr;
}

// The test display has no window manager of its own: when another program's window takes the
// X focus, nothing gives it back. The window asks for it, as a window manager would give it, at
// most twice a second.
void AskForKeyboard(const wxWindow* window) {
  // The timestamp is static and shared by every window, so the whole process asks at most once
  // every 500 ms.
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
  // The step is printed from 1: a stall at next_ 0 reads "step 1 of N".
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
  if (const GtkWidget* grab = KeysTakenAwayFrom(control)) {
    text += std::string(", and its keys went to a ") + G_OBJECT_TYPE_NAME(grab) +
            (gtk_widget_get_mapped(const_cast<GtkWidget*>(grab)) ? " still shown" : " not shown");
  }
  return text;
}

namespace {

// Whether the window with the keyboard is one `dialog` opened (its owner, or its owner's owner).
bool OpenedByDialogWithKeyboard(const wxDialog* dialog) {
  // The walk starts at the active window's parent, so only windows the dialog opened count, never
  // the dialog itself.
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
  // The driver stops quietly only once every step has run and the dialog has closed. A dialog left
  // open after the last step keeps using up ticks until the guard fails it.
  if (next_ == steps_.size() && dialog == nullptr) {
    Stop();
    return;
  }
  // Ticks count from the start, even before the dialog opens, so a dialog that never opens fails
  // with "(it never opened)".
  if (++ticks_ > tickLimit_) {
    ADD_FAILURE() << DescribeStall(dialogId_, dialog, dialog, next_, steps_.size());
    // EndModal makes ShowModal return, so the test goes on past the hang.
    if (dialog) dialog->EndModal(wxID_ABORT);
    Stop();
    return;
  }
  if (dialog == nullptr || next_ == steps_.size()) return;
  // While a window the dialog opened has the keyboard, the steps wait without asking for it. Any
  // other active window makes the dialog ask to be given the keyboard back.
  if (WindowWithKeyboard() != dialog) {
    if (!OpenedByDialogWithKeyboard(dialog)) AskForKeyboard(dialog);
    return;
  }
  // A step that returns false is asked again on the next tick.
  if (steps_[next_](*dialog)) ++next_;
}

AtSpiDump::AtSpiDump(const std::string& title, std::string out) : out_(std::move(out)) {
  const std::string script = std::string(TB_SOURCE_DIR) + "/tests/app/gui/atspi_dump.py";
  const std::string pid = std::to_string(getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to `out`, truncated and created with mode 0600; its stdin reads from
  // /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"),
                             const_cast<char*>(script.c_str()), const_cast<char*>(pid.c_str()),
                             const_cast<char*>(title.c_str()), nullptr};
  pid_t child = 0;
  // If posix_spawn fails, child_ stays at -1, so Started() is false and Ended() is true.
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) child_ = child;
  posix_spawn_file_actions_destroy(&actions);
}

AtSpiDump::~AtSpiDump() {
  if (Ended()) return;
  kill(child_, SIGKILL);
  // waitpid reaps the killed child.
  waitpid(child_, nullptr, 0);
}

bool AtSpiDump::Ended() {
  // The result is cached once the child has been reaped, because waitpid must not be called again
  // on that pid. With WNOHANG, waitpid returns 0 while the child is still running.
  if (!ended_) ended_ = child_ <= 0 || waitpid(child_, nullptr, WNOHANG) == child_;
  return ended_;
}

std::string AtSpiDump::Text() const { return ReadWholeFile(out_); }

std::string AtSpiView(const std::string& title, const std::string& out) {
  AtSpiDump dump(title, out);
  if (!dump.Started()) return "spawn failed";
  // The loop must run for the script to get answers; blocking in waitpid here would leave the
  // script waiting.
  if (!RunLoopUntil([&] { return dump.Ended(); }, std::chrono::seconds(60))) return "script hung";
  return dump.Text();
}

}  // namespace tb::test
