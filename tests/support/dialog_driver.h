#pragma once
// Drives a real modal dialog under Xvfb from a timer of its own modal loop, with real key presses
// through the X server.
#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tb::test {

// Runs the toolkit's loop until `done` says so, or for at most `limit` as a guard against a hang.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit);

// The open modal dialog with that id, or null.
wxDialog* OpenModalDialog(int id);

// The program's shown window that is active, or null: only that window gets the keys pressed
// through the X server.
wxWindow* WindowWithKeyboard();

// True when one of the program's shown windows is active: only then do keys pressed through the
// X server reach the program.
bool ProgramHasKeyboard();

// Has the top-level window of `window` ask for the keyboard, at most twice a second: the test
// display has no window manager to give it back once another window took it.
void AskForKeyboard(const wxWindow* window);

// The widget GTK sends the keys of `control`'s window to instead, or null: while a window holds
// GTK's grab (a modal window), keys pressed in any window outside it go to it. A file chooser that
// has answered may still be shown, holding it, after the dialog under it became active again.
GtkWidget* KeysTakenAwayFrom(const wxWindow* control);

// True when `control` has the focus, the program the keyboard and no other window the keys: a key
// pressed now reaches it.
bool KeysReach(const wxWindow* control);

// Presses and releases a key with its modifiers through the X server, once it reaches `control`:
// until then it presses nothing and returns false, so the step is asked again on the next tick.
bool PressKey(const wxWindow* control, int key, int modifiers = wxMOD_NONE);

// A step that presses a key.
inline auto Press(int key, int modifiers = wxMOD_NONE) {
  return [key, modifiers](wxDialog*, wxWindow* control) {
    return PressKey(control, key, modifiers);
  };
}

// What the driver saw when the dialog did not close: the step waiting, the focused window, the
// keyboard.
std::string DescribeStall(int dialogId, const wxDialog* dialog, const wxWindow* control, size_t step,
                          size_t steps);

// Runs steps in turn on the open modal dialog `dialogId`, from a timer of its modal loop, each
// once the control `controlId` has the focus; the first also waits until the program has the
// keyboard, so the dialog is fully up (unless `start` says the focus is enough, for a dialog that
// may come up with no window of the program active). A step returns false to be asked again on
// the next tick; one that presses keys does so through PressKey, which waits for the keyboard
// before each key. A dialog still open after `hangGuard` (never a pass condition) is ended and the
// failure says what the driver saw.
enum class DriverStart { WithKeyboard, WithFocus };

template <class Control>
class DialogDriver : public wxTimer {
 public:
  using Step = std::function<bool(wxDialog* dialog, Control* control)>;

  DialogDriver(int dialogId, int controlId, std::vector<Step> steps,
               std::chrono::seconds hangGuard = std::chrono::seconds(30),
               DriverStart start = DriverStart::WithKeyboard)
      : dialogId_(dialogId),
        controlId_(controlId),
        steps_(std::move(steps)),
        tickLimit_(static_cast<int>(hangGuard / kTick)),
        started_(start == DriverStart::WithFocus),
        needsKeyboard_(start == DriverStart::WithKeyboard) {
    Start(static_cast<int>(kTick.count()));
  }
  ~DialogDriver() override { Stop(); }

  bool AllStepsRan() const { return next_ == steps_.size(); }

  void Notify() override {
    wxDialog* dialog = OpenModalDialog(dialogId_);
    auto* control = dialog ? dynamic_cast<Control*>(dialog->FindWindow(controlId_)) : nullptr;
    if (++ticks_ > tickLimit_) {
      ADD_FAILURE() << DescribeStall(dialogId_, dialog, control, next_, steps_.size());
      if (dialog) dialog->EndModal(wxID_ABORT);
      Stop();
      return;
    }
    if (control == nullptr || next_ == steps_.size()) return;
    if (needsKeyboard_ && !ProgramHasKeyboard()) AskForKeyboard(dialog);
    if (wxWindow::FindFocus() != control) return;
    if (!started_ && !ProgramHasKeyboard()) return;
    started_ = true;
    if (steps_[next_](dialog, control)) ++next_;
  }

 private:
  static constexpr std::chrono::milliseconds kTick{20};
  int dialogId_;
  int controlId_;
  std::vector<Step> steps_;
  int tickLimit_;
  bool started_;
  bool needsKeyboard_;
  size_t next_ = 0;
  int ticks_ = 0;
};

// Runs steps in turn on the open modal dialog `dialogId` from a timer of its modal loop while the
// dialog has the keyboard, whichever control has the focus (while a dialog it opened has it, the
// steps wait); a step returns false to be asked again on the next tick. A dialog still open after `hangGuard` (never a pass condition) is ended
// and the failure says which step was waiting.
class ModalDialogSteps : public wxTimer {
 public:
  using Step = std::function<bool(wxDialog& dialog)>;

  ModalDialogSteps(int dialogId, std::vector<Step> steps,
                   std::chrono::seconds hangGuard = std::chrono::seconds(30));
  ~ModalDialogSteps() override { Stop(); }

  bool AllStepsRan() const { return next_ == steps_.size(); }
  void Notify() override;

 private:
  static constexpr std::chrono::milliseconds kTick{20};
  int dialogId_;
  std::vector<Step> steps_;
  int tickLimit_;
  size_t next_ = 0;
  int ticks_ = 0;
};

// The accessible tree AT-SPI gives a screen reader for this process, as tests/app/gui/atspi_dump.py
// prints the window titled `title` into the file `out`. The toolkit answers the script's questions,
// so its loop must run until Ended(); one still running at the destructor is killed.
class AtSpiDump {
 public:
  AtSpiDump(const std::string& title, std::string out);
  ~AtSpiDump();
  AtSpiDump(const AtSpiDump&) = delete;
  AtSpiDump& operator=(const AtSpiDump&) = delete;

  bool Started() const { return child_ > 0; }
  // True once the script has ended (or never started).
  bool Ended();
  // What it printed, once it has ended.
  std::string Text() const;

 private:
  int child_ = -1;
  bool ended_ = false;
  std::string out_;
};

// The AT-SPI view of the shown window titled `title`, the loop running meanwhile; "script hung"
// when the script did not end within a minute, "spawn failed" when it did not start.
std::string AtSpiView(const std::string& title, const std::string& out);

// Answers every message box without showing it and keeps its text: OK, and a question with
// `answer` (wxID_YES or wxID_NO).
class MessageBoxCatcher : public wxModalDialogHook {
 public:
  explicit MessageBoxCatcher(int answer = wxID_OK) : answer_(answer) { Register(); }
  ~MessageBoxCatcher() override { Unregister(); }
  std::vector<std::string> Take() { return std::exchange(messages_, {}); }
  // The style of each box answered (wxYES_NO, wxNO_DEFAULT ...), in order.
  const std::vector<long>& Styles() const { return styles_; }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
      messages_.push_back(box->GetMessage().utf8_string());
      styles_.push_back(box->GetMessageDialogStyle());
      return (box->GetMessageDialogStyle() & wxYES_NO) != 0 ? answer_ : wxID_OK;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer_;
  std::vector<std::string> messages_;
  std::vector<long> styles_;
};

}  // namespace tb::test
