// Dialog 600 on a real modal dialog under Xvfb, driven by real key presses: a combination
// captured by keys alone after Tab from the action list, its text in the field a screen reader
// reads, a key without Ctrl, Alt or Shift and an empty field refused with their messages while
// the dialog stays open, and Escape leaving the request as it was.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_builder.h"
#include "app/shell/global_hotkeys.h"
#include "app/translation.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "resources/dialog_600_hotkey.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using tb::test::MessageBoxCatcher;
using tb::test::PressKey;

// Runs steps on the open dialog 600 from a timer of its modal loop while the program has the
// keyboard, whichever control has the focus; a step returns false to be asked again. A dialog
// still open after the guard is ended.
class Driver : public wxTimer {
 public:
  using Step = std::function<bool(wxDialog& dialog)>;
  explicit Driver(std::vector<Step> steps) : steps_(std::move(steps)) { Start(20); }
  ~Driver() override { Stop(); }
  bool AllStepsRan() const { return next_ == steps_.size(); }

  void Notify() override {
    wxDialog* dialog = tb::test::OpenModalDialog(IDD_HOTKEY);
    if (++ticks_ > 1500) {  // 30 s
      ADD_FAILURE() << "dialog 600 did not close; steps run: " << next_;
      if (dialog) dialog->EndModal(wxID_ABORT);
      Stop();
      return;
    }
    if (dialog == nullptr || next_ == steps_.size()) return;
    if (!tb::test::ProgramHasKeyboard()) {
      tb::test::AskForKeyboard(dialog);
      return;
    }
    if (steps_[next_](*dialog)) ++next_;
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
};
using Step = Driver::Step;

constexpr unsigned kVirtualKeyK = 0x4B;
constexpr unsigned kVirtualKeyF5 = 0x74;

class HotkeyDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    // Keys are named from the layout the hotkeys' connection reads.
    ASSERT_TRUE(StartHotkeys(nullptr, nullptr));
  }
  void TearDown() override { StopHotkeys(); }
};

wxTextCtrl* Capture(wxDialog& dialog) { return DialogControl<wxTextCtrl>(&dialog, IDC_HOTKEY_KEY); }
wxWindow* Actions(wxDialog& dialog) { return DialogControl<wxChoice>(&dialog, IDC_HOTKEY_ACTION); }

// Presses a key on the action list once it has the focus.
Step OnActions(int key) {
  return [key](wxDialog& dialog) { return PressKey(Actions(dialog), key); };
}

// Presses a key in the capture field once it has the focus.
Step Into(int key, int modifiers = wxMOD_NONE) {
  return [key, modifiers](wxDialog& dialog) {
    return PressKey(Capture(dialog), key, modifiers);
  };
}

// Keeps what the capture field shows once it shows something new.
Step Shown(std::vector<std::string>& seen) {
  return [&seen](wxDialog& dialog) {
    const std::string text = Capture(dialog)->GetValue().utf8_string();
    if (!seen.empty() && seen.back() == text) return false;
    seen.push_back(text);
    return true;
  };
}

TEST_F(HotkeyDialogTest, ACombinationIsCapturedByKeysAloneAndShownInTheField) {
  std::vector<std::string> seen;
  std::string title;
  Driver driver({
                    [&](wxDialog& dialog) {
                      title = dialog.GetTitle().utf8_string();
                      seen.push_back(Capture(dialog)->GetValue().utf8_string());
                      return true;
                    },
                    // Down on the action list picks the next action.
                    OnActions(WXK_DOWN),
                    OnActions(WXK_TAB),
                    Into('K', wxMOD_CONTROL | wxMOD_ALT),
                    Shown(seen),
                    Into(WXK_F5, wxMOD_CONTROL | wxMOD_SHIFT),
                    Shown(seen),
                    Into(WXK_RETURN),
                });
  HotkeyEditRequest request;
  ASSERT_TRUE(RunHotkeyDialog(nullptr, request));
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(title, "Add Global Hotkey");
  EXPECT_EQ(seen, (std::vector<std::string>{"None", "Ctrl+Alt+K", "Ctrl+Shift+F5"}));
  EXPECT_EQ(request.modifiers, unsigned{kHotkeyCtrl | kHotkeyShift});
  EXPECT_EQ(request.virtualKey, kVirtualKeyF5);
  EXPECT_EQ(request.actionIndex, 1);
}

TEST_F(HotkeyDialogTest, AKeyWithoutModifierAndAnEmptyFieldAreRefusedAndTheDialogStays) {
  MessageBoxCatcher boxes;
  std::vector<std::string> seen;
  std::vector<std::string> messages;
  const auto takeMessage = [&](wxDialog&) {
    std::vector<std::string> taken = boxes.Take();
    if (taken.empty()) return false;
    messages.insert(messages.end(), taken.begin(), taken.end());
    return true;
  };
  Driver driver({
                    OnActions(WXK_TAB),
                    Into('K'),
                    Shown(seen),
                    Into(WXK_RETURN),
                    takeMessage,
                    Into(WXK_BACK),
                    Shown(seen),
                    Into(WXK_RETURN),
                    takeMessage,
                    Into(WXK_ESCAPE),
                });
  HotkeyEditRequest request{kHotkeyCtrl | kHotkeyAlt, kVirtualKeyK, 36, true};
  EXPECT_FALSE(RunHotkeyDialog(nullptr, request));
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(seen, (std::vector<std::string>{"K", "None"}));
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).",
                "Please enter a hotkey."}));
  EXPECT_EQ(request.modifiers, unsigned{kHotkeyCtrl | kHotkeyAlt});
  EXPECT_EQ(request.virtualKey, kVirtualKeyK);
  EXPECT_EQ(request.actionIndex, 36);
}

TEST_F(HotkeyDialogTest, AnEditShowsTheEntrysCombinationAndAction) {
  std::string title, shown, action;
  Driver driver({
                    [&](wxDialog& dialog) {
                      title = dialog.GetTitle().utf8_string();
                      shown = Capture(dialog)->GetValue().utf8_string();
                      action = DialogControl<wxChoice>(&dialog, IDC_HOTKEY_ACTION)
                                   ->GetStringSelection()
                                   .utf8_string();
                      return true;
                    },
                    OnActions(WXK_TAB),
                    Into(WXK_RETURN),
                });
  // The Super key has no place in the field and is dropped.
  HotkeyEditRequest request{kHotkeyCtrl | kHotkeyAlt | kHotkeySuper, kVirtualKeyK, 36, true};
  ASSERT_TRUE(RunHotkeyDialog(nullptr, request));
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(title, "Edit Global Hotkey");
  EXPECT_EQ(shown, "Ctrl+Alt+K");
  EXPECT_EQ(action, "Toggle Shuffle");
  EXPECT_EQ(request.modifiers, unsigned{kHotkeyCtrl | kHotkeyAlt});
  EXPECT_EQ(request.actionIndex, 36);
}

}  // namespace
