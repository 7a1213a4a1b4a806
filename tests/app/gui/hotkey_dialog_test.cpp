// Dialog 600 on a real modal dialog under Xvfb, driven by real key presses: a combination
// captured by keys alone after Tab from the action list, its text in the field a screen reader
// reads, a key without Ctrl, Alt or Shift and an empty field refused with their messages while
// the dialog stays open, and Escape leaving the request as it was; a combination another X client
// holds taken by the field all the same and shown as used by another program, and the player's
// own hotkeys resting while the field has the focus and held again however it loses it. The
// Options dialog's Global Hotkeys tab with a real settings file: each button and the switch,
// pressed with real keys, saves the [Hotkeys] section at once and takes or lets go the grabs (a
// combination that does nothing warned of), the Options dialog itself then cancelled; and the
// letters that, with Alt, lead to the tab's controls in each language, the list's to its rows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/shell/global_hotkeys.h"
#include "app/shell/options_dialog.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "platform/ini/ini.h"
#include "resources/dialog_500_options.h"
#include "resources/dialog_600_hotkey.h"
#include "dialog_driver.h"
#include "other_x_client.h"
#include "test_support.h"

// Xlib's names (None, Bool) after every other header.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using tb::test::MessageBoxCatcher;
using tb::test::ModalDialogSteps;
using tb::test::PressKey;

using Step = ModalDialogSteps::Step;

constexpr unsigned kVirtualKeyK = 0x4B;
constexpr unsigned kVirtualKeyF5 = 0x74;

class HotkeyDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    // Keys are named from the layout the hotkeys' connection reads.
    ASSERT_TRUE(StartHotkeys(nullptr, [this](int id) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++presses_[id];
    }));
  }
  void TearDown() override {
    StopHotkeys();
    g_hotkeys.clear();
    SetLanguage("en");
  }

  int Presses(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return presses_[id];
  }

  std::mutex mutex_;
  std::map<int, int> presses_;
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
  ModalDialogSteps driver(IDD_HOTKEY, {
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
  ModalDialogSteps driver(IDD_HOTKEY, {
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
  ModalDialogSteps driver(IDD_HOTKEY, {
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

// Presses a key on the dialog's control `id` (wxID_OK, wxID_CANCEL) once it has the focus.
Step OnControl(int id, int key, int modifiers = wxMOD_NONE) {
  return [id, key, modifiers](wxDialog& dialog) {
    return PressKey(dialog.FindWindow(id), key, modifiers);
  };
}

// Another program holds Ctrl+Alt+K: pressed in the field it comes to the field all the same, is
// shown with the note that another program holds it, and reaches the other program again once
// the field has lost the focus.
TEST_F(HotkeyDialogTest, ACombinationAnotherProgramHoldsIsShownAsTaken) {
  for (const auto& [language, shown] : std::vector<std::pair<std::string, std::string>>{
           {"en", "Ctrl+Alt+K (used by another program)"},
           {"fr", "Ctrl+Alt+K (utilisé par un autre programme)"}}) {
    SCOPED_TRACE(language);
    SetLanguage(language.c_str());
    tb::test::OtherXClient other;
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.Grab(XK_k, ControlMask | Mod1Mask));
    std::vector<std::string> seen;
    int pressesWhileInTheField = -1;
    ModalDialogSteps driver(IDD_HOTKEY, {
                      OnActions(WXK_TAB),
                      Shown(seen),
                      Into('K', wxMOD_CONTROL | wxMOD_ALT),
                      Shown(seen),
                      [&](wxDialog&) {
                        pressesWhileInTheField = other.Presses();
                        return true;
                      },
                      Into(WXK_TAB),
                      OnControl(wxID_OK, 'K', wxMOD_CONTROL | wxMOD_ALT),
                      // Done once the other program has the press.
                      [&](wxDialog&) { return other.Presses() > 0; },
                      OnControl(wxID_OK, WXK_ESCAPE),
                  });
    HotkeyEditRequest request;
    EXPECT_FALSE(RunHotkeyDialog(nullptr, request));
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(seen, (std::vector<std::string>{TrUtf8("None"), shown}));
    EXPECT_EQ(pressesWhileInTheField, 0);
  }
}

// The player's own Ctrl+Alt+N (Next Track) and its media keys are let go while the field has the
// focus, so Ctrl+Alt+N comes to the field and does not act; they are held again however the field
// loses the focus or the dialog closes, and Ctrl+Alt+N then acts.
TEST_F(HotkeyDialogTest, ThePlayersOwnHotkeysRestWhileTheFieldHasTheFocus) {
  struct EndCase {
    const char* name;
    std::vector<Step> steps;  // after Ctrl+Alt+N is shown in the field
    bool accepted;
  };
  constexpr unsigned kVirtualKeyN = 0x4E;
  constexpr int kMediaPlayId = 0x7F00;
  const int id = 1;
  const auto held = [id] { return HotkeyHeld(id) && HotkeyHeld(kMediaPlayId); };
  const std::vector<EndCase> cases = {
      {"OK with Enter in the field", {Into(WXK_RETURN)}, true},
      {"Escape in the field", {Into(WXK_ESCAPE)}, false},
      {"the window closed as its close button does",
       {[](wxDialog& dialog) {
         gtk_window_close(GTK_WINDOW(dialog.GetHandle()));
         return true;
       }},
       false},
      // Held again as soon as the field loses the focus, the dialog still open.
      {"Tab to OK, then Cancel",
       {Into(WXK_TAB), [held](wxDialog&) { return held(); }, OnControl(wxID_OK, WXK_TAB),
        OnControl(wxID_CANCEL, WXK_RETURN)},
       false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_hotkeys = {{id, kHotkeyCtrl | kHotkeyAlt, kVirtualKeyN, 5}};
    RegisterHotkeys();
    ASSERT_TRUE(held());
    const int pressesBefore = Presses(id);
    std::vector<std::string> seen;
    bool letGo = false;
    std::vector<Step> steps = {
        OnActions(WXK_TAB),
        [&](wxDialog& dialog) {
          if (wxWindow::FindFocus() != Capture(dialog)) return false;
          letGo = !HotkeyHeld(id) && !HotkeyHeld(kMediaPlayId);
          return true;
        },
        Shown(seen),
        Into('N', wxMOD_CONTROL | wxMOD_ALT),
        Shown(seen),
    };
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    ModalDialogSteps driver(IDD_HOTKEY, steps);
    HotkeyEditRequest request;
    EXPECT_EQ(RunHotkeyDialog(nullptr, request), c.accepted);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_TRUE(letGo) << "the player's hotkeys were held while the field had the focus";
    EXPECT_EQ(seen, (std::vector<std::string>{"None", "Ctrl+Alt+N"}));
    EXPECT_EQ(Presses(id), pressesBefore) << "Ctrl+Alt+N acted while the field had it";
    EXPECT_TRUE(held()) << "not held again after the dialog";
    if (c.accepted) {
      EXPECT_EQ(request.modifiers, unsigned{kHotkeyCtrl | kHotkeyAlt});
      EXPECT_EQ(request.virtualKey, kVirtualKeyN);
    }
    wxUIActionSimulator().Char('N', wxMOD_CONTROL | wxMOD_ALT);
    EXPECT_TRUE(tb::test::WaitUntil([&] { return Presses(id) > pressesBefore; }))
        << "Ctrl+Alt+N did not act after the dialog";
    UnregisterHotkeys();
  }
}

// The Global Hotkeys tab, filled by the hotkeys' own code, over a settings file of the test's.
class OptionsHotkeyTabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    folder_ = tb::test::MakeTempDir("options_hotkeys");
    OverrideExeFolder(Utf8ToWide(folder_));
    GetIniPath();
    ini_ = WideToPath(g_iniPath);
    InstallOptionsHotkeyTab(FillOptionsHotkeyTab);
  }
  void TearDown() override {
    WaitForIniUpdates();
    UnregisterHotkeys();
    StopHotkeys();
    InstallOptionsHotkeyTab(nullptr);
    g_hotkeys.clear();
    HotkeysEnabled = true;
    OverrideExeFolder(L"");
    tb::test::RemoveTree(folder_);
  }

  // The [Hotkeys] section of the settings file as it is on disk, a line each.
  std::vector<std::string> SavedSection() const {
    WaitForIniUpdates();
    std::vector<std::string> lines;
    bool inside = false;
    std::istringstream text(tb::test::ReadWholeFile(ini_));
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line[0] == '[') inside = line == "[Hotkeys]";
      if (inside && !line.empty()) lines.push_back(line);
    }
    return lines;
  }

  std::string folder_;
  std::string ini_;
};

constexpr int kMediaPlayId = 0x7F00;
constexpr int kHotkeysTab = 5;

struct TabCase {
  const char* name;
  bool enabled;            // the switch as the start finds it
  int line;                // the list line selected before the control is pressed, or -1
  int control;             // pressed with a real key: Return on a button, Space on the switch
  std::vector<Step> hotkeyDialog;  // the steps on dialog 600, when the control opens it
  std::vector<std::string> lines;  // the list afterwards
  int selection;
  std::vector<std::string> saved;  // the [Hotkeys] section afterwards
  std::vector<bool> held;          // whether each entry holds its combination afterwards
  std::vector<std::string> boxes;  // the warnings shown
  unsigned long otherHolds;        // a keysym another program holds with Ctrl+Alt, or 0
};

TEST_F(OptionsHotkeyTabTest, EachChangeIsSavedAndGrabbedAtOnce) {
  const char* const start = "[Hotkeys]\nEnabled=%d\nCount=2\nHotkey0=3,65,36\nHotkey1=3,75,36\n";
  const std::vector<TabCase> cases = {
      {"add",
       true,
       -1,
       IDC_OPT_HOTKEY_ADD,
       {OnActions(WXK_END), OnActions(WXK_TAB), Into(WXK_F5, wxMOD_CONTROL | wxMOD_SHIFT),
        Into(WXK_RETURN)},
       {"Ctrl+Alt+A - Toggle Shuffle", "Ctrl+Alt+K - Toggle Shuffle", "Ctrl+Shift+F5 - Toggle Mute"},
       2,
       {"[Hotkeys]", "Enabled=1", "Count=3", "Hotkey0=3,65,36", "Hotkey1=3,75,36",
        "Hotkey2=6,116,38"},
       {true, true, true},
       {},
       0},
      {"edit",
       true,
       1,
       IDC_OPT_HOTKEY_EDIT,
       {OnActions(WXK_UP), OnActions(WXK_TAB), Into('J', wxMOD_CONTROL | wxMOD_ALT),
        Into(WXK_RETURN)},
       {"Ctrl+Alt+A - Toggle Shuffle", "Ctrl+Alt+J - Toggle Recording"},
       1,
       {"[Hotkeys]", "Enabled=1", "Count=2", "Hotkey0=3,65,36", "Hotkey1=3,74,35"},
       {true, true},
       {},
       0},
      {"edit while switched off",
       false,
       0,
       IDC_OPT_HOTKEY_EDIT,
       {OnActions(WXK_TAB), Into('J', wxMOD_CONTROL | wxMOD_ALT), Into(WXK_RETURN)},
       {"Ctrl+Alt+J - Toggle Shuffle", "Ctrl+Alt+K - Toggle Shuffle"},
       0,
       {"[Hotkeys]", "Enabled=0", "Count=2", "Hotkey0=3,74,36", "Hotkey1=3,75,36"},
       {false, false},
       {},
       0},
      {"remove the first",
       true,
       0,
       IDC_OPT_HOTKEY_REMOVE,
       {},
       {"Ctrl+Alt+K - Toggle Shuffle"},
       0,
       {"[Hotkeys]", "Enabled=1", "Count=1", "Hotkey0=3,75,36"},
       {true},
       {},
       0},
      // The selection stays on the list, on the line that is now the last.
      {"remove the last",
       true,
       1,
       IDC_OPT_HOTKEY_REMOVE,
       {},
       {"Ctrl+Alt+A - Toggle Shuffle"},
       0,
       {"[Hotkeys]", "Enabled=1", "Count=1", "Hotkey0=3,65,36"},
       {true},
       {},
       0},
      {"switch off",
       true,
       0,
       IDC_OPT_HOTKEYS_ENABLED,
       {},
       {"Ctrl+Alt+A - Toggle Shuffle", "Ctrl+Alt+K - Toggle Shuffle"},
       0,
       {"[Hotkeys]", "Enabled=0", "Count=2", "Hotkey0=3,65,36", "Hotkey1=3,75,36"},
       {false, false},
       {},
       0},
      // A line given back the combination it holds: no warning, held as before.
      {"edit to its own combination",
       true,
       1,
       IDC_OPT_HOTKEY_EDIT,
       {OnActions(WXK_TAB), Into(WXK_BACK), Into('K', wxMOD_CONTROL | wxMOD_ALT), Into(WXK_RETURN)},
       {"Ctrl+Alt+A - Toggle Shuffle", "Ctrl+Alt+K - Toggle Shuffle"},
       1,
       {"[Hotkeys]", "Enabled=1", "Count=2", "Hotkey0=3,65,36", "Hotkey1=3,75,36"},
       {true, true},
       {},
       0},
      {"edit to the combination of another line",
       true,
       0,
       IDC_OPT_HOTKEY_EDIT,
       {OnActions(WXK_TAB), Into('K', wxMOD_CONTROL | wxMOD_ALT), Into(WXK_RETURN)},
       {"Ctrl+Alt+K - Toggle Shuffle (already in the list)", "Ctrl+Alt+K - Toggle Shuffle"},
       0,
       {"[Hotkeys]", "Enabled=1", "Count=2", "Hotkey0=3,75,36", "Hotkey1=3,75,36"},
       {false, true},
       {"This hotkey does nothing for now: Ctrl+Alt+K (already in the list)"},
       0},
      // Taken as pressed, then kept with the warning that it does nothing for now.
      {"add a combination another program holds",
       true,
       -1,
       IDC_OPT_HOTKEY_ADD,
       {OnActions(WXK_END), OnActions(WXK_TAB), Into('L', wxMOD_CONTROL | wxMOD_ALT),
        Into(WXK_RETURN)},
       {"Ctrl+Alt+A - Toggle Shuffle", "Ctrl+Alt+K - Toggle Shuffle",
        "Ctrl+Alt+L - Toggle Mute (used by another program)"},
       2,
       {"[Hotkeys]", "Enabled=1", "Count=3", "Hotkey0=3,65,36", "Hotkey1=3,75,36",
        "Hotkey2=3,76,38"},
       {true, true, false},
       {"This hotkey does nothing for now: Ctrl+Alt+L (used by another program)"},
       XK_l},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::OtherXClient other;
    if (c.otherHolds != 0) {
      ASSERT_TRUE(other.Grab(c.otherHolds, ControlMask | Mod1Mask));
    }
    char text[128];
    std::snprintf(text, sizeof text, start, c.enabled ? 1 : 0);
    IniFile settings;
    settings.Parse(text);
    LoadHotkeys(settings);
    RegisterHotkeys();
    std::vector<int> idsBefore;
    for (const HotkeyEntry& entry : g_hotkeys) idsBefore.push_back(entry.id);

    std::vector<std::string> lines, saved;
    std::vector<bool> held;
    int selection = wxNOT_FOUND;
    MessageBoxCatcher boxes;
    ModalDialogSteps hotkeyDialog(IDD_HOTKEY, c.hotkeyDialog);
    ModalDialogSteps options(
        IDD_OPTIONS,
        {[&](wxDialog& d) {
           DialogControl<wxNotebook>(&d, IDC_OPTIONS_TABS)->SetSelection(kHotkeysTab);
           if (c.line >= 0) DialogControl<wxListBox>(&d, IDC_OPT_HOTKEYS_LIST)->SetSelection(c.line);
           d.FindWindow(c.control)->SetFocus();
           return true;
         },
         [&](wxDialog& d) {
           return tb::test::PressKey(d.FindWindow(c.control),
                                     c.control == IDC_OPT_HOTKEYS_ENABLED ? int{WXK_SPACE} : int{WXK_RETURN});
         },
         // Done once dialog 600, when the control opens it, has closed and the list shows it.
         [&](wxDialog& d) {
           if (!hotkeyDialog.AllStepsRan() || tb::test::OpenModalDialog(IDD_HOTKEY)) return false;
           auto* list = DialogControl<wxListBox>(&d, IDC_OPT_HOTKEYS_LIST);
           const bool switched = c.control == IDC_OPT_HOTKEYS_ENABLED;
           if (!switched && c.hotkeyDialog.empty() && list->GetCount() == idsBefore.size()) return false;
           if (switched && HotkeysEnabled == c.enabled) return false;
           lines.clear();
           for (const wxString& line : list->GetStrings()) lines.push_back(line.utf8_string());
           selection = list->GetSelection();
           saved = SavedSection();
           return true;
         },
         [&](wxDialog& d) {
           wxWindow* list = d.FindWindow(IDC_OPT_HOTKEYS_LIST);
           if (wxWindow::FindFocus() != list) list->SetFocus();
           return tb::test::PressKey(list, WXK_ESCAPE);
         }});
    ShowOptions();
    EXPECT_TRUE(options.AllStepsRan());
    EXPECT_TRUE(hotkeyDialog.AllStepsRan());
    EXPECT_EQ(boxes.Take(), c.boxes);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(selection, c.selection);
    // Saved while the dialog was open, and kept when it was cancelled.
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(SavedSection(), c.saved);
    for (const HotkeyEntry& entry : g_hotkeys) held.push_back(HotkeyHeld(entry.id));
    EXPECT_EQ(held, c.held);
    for (int id : idsBefore) {
      const bool kept = std::any_of(g_hotkeys.begin(), g_hotkeys.end(),
                                    [id](const HotkeyEntry& entry) { return entry.id == id; });
      if (!kept) {
        EXPECT_FALSE(HotkeyHeld(id)) << "a removed entry still holds its combination";
      }
    }
    EXPECT_TRUE(HotkeyHeld(kMediaPlayId)) << "the media keys are held whatever the switch";
    UnregisterHotkeys();
    WaitForIniUpdates();
    std::remove(ini_.c_str());
  }
}

// The texts of the labels shown in `widget` and below it (a button's and a check box's text is a
// label inside it), keyed by the key that, with Alt, activates them.
void CollectMnemonics(GtkWidget* widget, std::map<guint, std::vector<std::string>>& mnemonics) {
  if (!gtk_widget_is_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(widget));
    if (key != GDK_KEY_VoidSymbol) {
      mnemonics[gdk_keyval_to_lower(key)].push_back(gtk_label_get_label(GTK_LABEL(widget)));
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer found) {
          CollectMnemonics(child, *static_cast<std::map<guint, std::vector<std::string>>*>(found));
        },
        &mnemonics);
  }
}

// Alt with a letter that two controls share only moves between them, a press each, and activates
// neither. On this tab each letter leads to one control, but for the English texts' one pair: the
// switch and Edit, whose texts are given as they are. The list's letter puts the focus on its rows.
TEST_F(OptionsHotkeyTabTest, EachMnemonicOnTheTabLeadsToOneControl) {
  struct LanguageCase {
    const char* language;
    std::vector<std::string> shared;  // the labels whose letter another label of the tab has too
    int listKey;                      // the letter of the list's label
  };
  for (const LanguageCase& c : std::vector<LanguageCase>{
           {"en", {"_Edit...", "_Enable global hotkeys"}, 'K'},
           {"fr", {}, 'C'},
       }) {
    SCOPED_TRACE(c.language);
    SetLanguage(c.language);
    std::map<guint, std::vector<std::string>> mnemonics;
    std::string focused;
    ModalDialogSteps options(
        IDD_OPTIONS,
        {[&](wxDialog& d) {
           DialogControl<wxNotebook>(&d, IDC_OPTIONS_TABS)->SetSelection(kHotkeysTab);
           if (!d.FindWindow(IDC_OPT_HOTKEY_ADD)->IsShown()) return false;
           CollectMnemonics(d.GetHandle(), mnemonics);
           return true;
         },
         [&](wxDialog&) { return tb::test::PressKey(wxWindow::FindFocus(), c.listKey, wxMOD_ALT); },
         [&](wxDialog& d) {
           GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d.GetHandle()));
           if (focus == nullptr || GTK_IS_NOTEBOOK(focus)) return false;
           focused = G_OBJECT_TYPE_NAME(focus);
           if (wxWindow::FindFocus() == d.FindWindow(IDC_OPT_HOTKEYS_LIST)) focused += " of the list";
           return true;
         },
         [](wxDialog& d) {
           wxWindow* list = d.FindWindow(IDC_OPT_HOTKEYS_LIST);
           if (wxWindow::FindFocus() != list) list->SetFocus();
           return tb::test::PressKey(list, WXK_ESCAPE);
         }});
    ShowOptions();
    EXPECT_TRUE(options.AllStepsRan());
    std::vector<std::string> labels, shared;
    for (const auto& [key, withKey] : mnemonics) {
      labels.insert(labels.end(), withKey.begin(), withKey.end());
      if (withKey.size() > 1) shared.insert(shared.end(), withKey.begin(), withKey.end());
    }
    std::sort(shared.begin(), shared.end());
    // The switch, the list's label and the three buttons; nothing of another tab.
    EXPECT_EQ(labels.size(), 5u) << ::testing::PrintToString(labels);
    EXPECT_EQ(shared, c.shared);
    EXPECT_EQ(focused, "GtkTreeView of the list");
  }
  SetLanguage("en");
}

}  // namespace
