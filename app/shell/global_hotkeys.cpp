// Global hotkeys over the X11 grabs of platform/hotkeys, their place in the settings file, the
// Options dialog's hotkey tab and dialog 600 with its key-capture control.
#include "app/shell/global_hotkeys.h"

#include <X11/XF86keysym.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/key_commands.h"
#include "app/key_names.h"
#include "app/settings.h"
#include "app/shell/commands.h"
#include "app/shell/options_dialog.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "platform/ini/ini.h"
#include "resources/command_ids.h"
#include "resources/dialog_500_options.h"
#include "resources/dialog_600_hotkey.h"

const HotkeyAction kHotkeyActions[kHotkeyActionCount] = {
    {IDM_PLAY_PAUSE, "Play/Pause"},
    {IDM_PLAY, "Play"},
    {IDM_PAUSE, "Pause"},
    {IDM_STOP, "Stop"},
    {IDM_PREVIOUS, "Previous Track"},
    {IDM_NEXT, "Next Track"},
    {IDM_SEEK_BACKWARD, "Seek Backward"},
    {IDM_SEEK_FORWARD, "Seek Forward"},
    {IDM_PREV_SEEK_UNIT, "Previous Seek Unit"},
    {IDM_NEXT_SEEK_UNIT, "Next Seek Unit"},
    {IDM_SPEAK_SEEK_UNIT, "Speak Seek Unit"},
    {IDM_VOLUME_UP, "Volume Up"},
    {IDM_VOLUME_DOWN, "Volume Down"},
    {IDM_SPEAK_ELAPSED, "Speak Elapsed"},
    {IDM_SPEAK_REMAINING, "Speak Remaining"},
    {IDM_SPEAK_TOTAL, "Speak Total"},
    {IDM_SPEAK_NOW_PLAYING, "Speak Now Playing"},
    {IDM_PREV_EFFECT, "Previous Effect"},
    {IDM_NEXT_EFFECT, "Next Effect"},
    {IDM_EFFECT_UP, "Increase Effect"},
    {IDM_EFFECT_DOWN, "Decrease Effect"},
    {IDM_TOGGLE_VOLUME, "Toggle Volume"},
    {IDM_TOGGLE_PITCH, "Toggle Pitch"},
    {IDM_TOGGLE_TEMPO, "Toggle Tempo"},
    {IDM_TOGGLE_RATE, "Toggle Rate"},
    {IDM_TOGGLE_REVERB, "Toggle Reverb"},
    {IDM_TOGGLE_ECHO, "Toggle Echo"},
    {IDM_TOGGLE_EQ, "Toggle EQ"},
    {IDM_TOGGLE_COMPRESSOR, "Toggle Compressor"},
    {IDM_TOGGLE_STEREO_WIDTH, "Toggle Stereo Width"},
    {IDM_TOGGLE_CENTER_CANCEL, "Toggle Center Cancel"},
    {IDM_TOGGLE_CONVOLUTION, "Toggle Convolution Reverb"},
    {IDM_TOGGLE_3D_AUDIO, "Toggle 3D Audio"},
    {IDM_TOGGLE_WINDOW, "Toggle Window"},
    {IDM_YOUTUBE, "YouTube Search"},
    {IDM_TOGGLE_RECORDING, "Toggle Recording"},
    {IDM_SHUFFLE, "Toggle Shuffle"},
    {IDM_DEVICE_MENU, "Audio Device Menu"},
    {IDM_MUTE, "Toggle Mute"},
};


std::vector<HotkeyEntry> g_hotkeys;
bool HotkeysEnabled = true;

namespace {

constexpr const char* kSection = "Hotkeys";
constexpr size_t kMaxLineLength = 63;

// The media keys: held whatever the user's hotkeys are, with no modifier. Their ids lie above
// every user entry's.
struct MediaKey {
  int id;
  unsigned long keysym;
  int command;
};
constexpr MediaKey kMediaKeys[] = {
    {0x7F00, XF86XK_AudioPlay, IDM_PLAY_PAUSE},
    {0x7F01, XF86XK_AudioStop, IDM_STOP},
    {0x7F02, XF86XK_AudioPrev, IDM_PREVIOUS},
    {0x7F03, XF86XK_AudioNext, IDM_NEXT},
    // Keyboards and headsets with a pause key apart from play.
    {0x7F04, XF86XK_AudioPause, IDM_PAUSE},
};

int g_nextHotkeyId = 1;

// Runs the command of a pressed hotkey (UI thread).
void OnHotkeyPressed(int id) {
  if (!g_mainWindow) return;
  for (const MediaKey& key : kMediaKeys) {
    if (key.id == id) {
      HandleCommand(key.command, 0);
      return;
    }
  }
  for (const HotkeyEntry& entry : g_hotkeys) {
    if (entry.id == id) {
      HandleCommand(kHotkeyActions[entry.actionIndex].command, 0);
      return;
    }
  }
}

GrabResult GrabEntry(const HotkeyEntry& entry) {
  const unsigned long keysym = KeysymOfVirtualKey(entry.virtualKey);
  if (keysym == 0) return GrabResult::kNoKey;
  return GrabHotkey(entry.id, entry.modifiers, keysym);
}

void RegisterUserHotkeys() {
  for (const HotkeyEntry& entry : g_hotkeys) GrabEntry(entry);
}

void UnregisterUserHotkeys() {
  for (const HotkeyEntry& entry : g_hotkeys) ReleaseHotkey(entry.id);
}

// Why `entry` does nothing now, a key of the string table; null when it works, and while the
// feature is off or there is no display, where none does.
const char* UnheldReason(const HotkeyEntry& entry) {
  if (!HotkeysEnabled || !HotkeysStarted() || HotkeyHeld(entry.id)) return nullptr;
  // Another line holding the same combination: the first registered at the start, or the one
  // that kept it when this line was edited to it.
  for (const HotkeyEntry& other : g_hotkeys) {
    if (other.id != entry.id && other.modifiers == entry.modifiers &&
        other.virtualKey == entry.virtualKey && HotkeyHeld(other.id)) {
      return "already in the list";
    }
  }
  if (KeycodeOfKeysym(KeysymOfVirtualKey(entry.virtualKey)) == 0) {
    return "no key of this keyboard types it";
  }
  return "used by another program";
}

// "Ctrl+Alt+K (used by another program), ..." for each entry that does nothing; empty when
// every one works.
std::wstring UnheldList(const std::vector<const HotkeyEntry*>& entries) {
  std::wstring list;
  for (const HotkeyEntry* entry : entries) {
    const char* reason = UnheldReason(*entry);
    if (!reason) continue;
    if (!list.empty()) list += L", ";
    list += HotkeyToText(entry->modifiers, entry->virtualKey) + L" (" + Tr(reason) + L")";
  }
  return list;
}

std::vector<const HotkeyEntry*> AllEntries() {
  std::vector<const HotkeyEntry*> entries;
  for (const HotkeyEntry& entry : g_hotkeys) entries.push_back(&entry);
  return entries;
}

// Shows, over `parent`, which of `entries` do nothing; nothing when all work.
void ShowUnheld(wxWindow* parent, const std::vector<const HotkeyEntry*>& entries,
                const char* introduction) {
  const std::wstring list = UnheldList(entries);
  if (list.empty()) return;
  wxMessageBox(wxString(Tr(introduction) + L" " + list), wxString(Tr("Error")),
               wxOK | wxICON_WARNING, parent);
}

// Takes every key of the keyboard for `window`'s top-level window, so that a combination another
// program holds comes to it as well; false when another program holds the whole keyboard.
bool TakeWholeKeyboard(wxWindow* window) {
  GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(window->GetHandle()));
  if (top == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(top));
  // Keys for another window of the program (a message box) still go to it.
  return gdk_seat_grab(seat, top, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr,
                       nullptr) == GDK_GRAB_SUCCESS;
}

void GiveWholeKeyboardBack() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_seat_ungrab(gdk_display_get_default_seat(display));
  }
}

// The key-capture control of dialog 600: a read-only field whose text is the combination last
// pressed in it, so a screen reader reads the combination as the field's value. Screen readers
// do not present a change of a read-only field's text, so each capture is also said. Tab, Escape
// and Enter keep their dialog meaning; Backspace and Delete alone clear it.
//
// While it has the focus every combination comes to it: the player lets its own hotkeys go and
// takes the whole keyboard, so neither its hotkeys nor another program's act. A combination
// another program holds is shown with the note that it is. The hotkeys are held again once the
// field loses the focus or is destroyed with its dialog.
class HotkeyCapture : public wxTextCtrl {
 public:
  HotkeyCapture(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
      : wxTextCtrl(parent, id, wxEmptyString, position, size, wxTE_READONLY) {
    Bind(wxEVT_KEY_DOWN, &HotkeyCapture::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      TakeKeys();
      event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
      GiveKeysBack();
      event.Skip();
    });
  }
  ~HotkeyCapture() override { GiveKeysBack(); }

  void SetCombination(unsigned modifiers, unsigned virtualKey, const char* note = nullptr) {
    modifiers_ = modifiers;
    virtualKey_ = virtualKey;
    std::wstring text = virtualKey == 0 ? Tr("None") : HotkeyToText(modifiers, virtualKey);
    if (note) text += L" (" + Tr(note) + L")";
    ChangeValue(wxString(text));
    SetInsertionPointEnd();
  }
  unsigned Modifiers() const { return modifiers_; }
  unsigned VirtualKey() const { return virtualKey_; }

  // The program's hotkeys are let go and the keyboard taken; nothing when they are already.
  void TakeKeys() {
    if (takingKeys_) return;
    takingKeys_ = true;
    UnregisterHotkeys();
    TakeWholeKeyboard(this);
  }

  void GiveKeysBack() {
    if (!takingKeys_) return;
    takingKeys_ = false;
    GiveWholeKeyboardBack();
    if (HotkeysStarted()) RegisterHotkeys();
  }

 private:
  void OnKey(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const bool bare = !event.RawControlDown() && !event.AltDown() && !event.ShiftDown();
    const bool plainNavigation = code == WXK_TAB && !event.RawControlDown() && !event.AltDown();
    if (plainNavigation || (bare && (code == WXK_ESCAPE || code == WXK_RETURN ||
                                     code == WXK_NUMPAD_ENTER))) {
      event.Skip();
      return;
    }
    if (bare && (code == WXK_BACK || code == WXK_DELETE)) {
      CaptureAndSay(0, 0);
      return;
    }
    unsigned long keysym = KeysymOfScanCode(ScanCodeFromHardwareKey(event.GetRawKeyFlags()));
    if (keysym == 0) keysym = event.GetRawKeyCode();
    const unsigned virtualKey = VirtualKeyOfKeysym(keysym);
    if (virtualKey == 0) return;  // a modifier alone, or a key without a number in the file
    unsigned modifiers = 0;
    if (event.RawControlDown()) modifiers |= kHotkeyCtrl;
    if (event.AltDown()) modifiers |= kHotkeyAlt;
    if (event.ShiftDown()) modifiers |= kHotkeyShift;
    CaptureAndSay(modifiers, virtualKey);
  }

  void CaptureAndSay(unsigned modifiers, unsigned virtualKey) {
    // With the program's own hotkeys let go, a combination held is another program's.
    const bool taken = virtualKey != 0 && takingKeys_ &&
                       ProbeHotkey(modifiers, KeysymOfVirtualKey(virtualKey)) == GrabResult::kTaken;
    SetCombination(modifiers, virtualKey, taken ? "used by another program" : nullptr);
    Speak(std::string(GetValue().utf8_str()), true);
  }

  unsigned modifiers_ = 0;
  unsigned virtualKey_ = 0;
  bool takingKeys_ = false;
};

// The message box takes the keys while it is open; the field has them again after it.
void ShowHotkeyError(wxWindow* dialog, HotkeyCapture* capture, const char* key) {
  capture->GiveKeysBack();
  wxMessageBox(wxString(Tr(key)), wxString(Tr("Error")), wxOK | wxICON_WARNING, dialog);
  capture->SetFocus();
  capture->TakeKeys();
}

// The Options list of the hotkeys, with line `selection` (or the last one) selected.
void FillHotkeyList(wxListBox& list, int selection) {
  wxArrayString lines;
  for (const HotkeyEntry& entry : g_hotkeys) lines.Add(wxString(HotkeyLine(entry)));
  list.Set(lines);
  if (selection >= 0 && !lines.IsEmpty()) {
    list.SetSelection(std::min(selection, static_cast<int>(lines.GetCount()) - 1));
  }
}

void SwitchHotkeys(wxWindow* dialog, bool enabled) {
  if (enabled == HotkeysEnabled) return;
  HotkeysEnabled = enabled;
  if (enabled) {
    RegisterHotkeys();
  } else {
    UnregisterUserHotkeys();
  }
  SaveHotkeys();
  ShowUnheld(dialog, AllEntries(), "Global hotkeys that do nothing:");
}

// True when one was added, at the end of g_hotkeys.
bool AddHotkey(wxWindow* dialog) {
  HotkeyEditRequest request;
  if (!RunHotkeyDialog(dialog, request)) return false;
  g_hotkeys.push_back({g_nextHotkeyId++, request.modifiers, request.virtualKey, request.actionIndex});
  UnregisterHotkeys();
  RegisterHotkeys();
  SaveHotkeys();
  ShowUnheld(dialog, {&g_hotkeys.back()}, "This hotkey does nothing for now:");
  return true;
}

// True when entry `index` changed.
bool EditHotkey(wxWindow* dialog, size_t index) {
  HotkeyEntry& entry = g_hotkeys[index];
  HotkeyEditRequest request{entry.modifiers, entry.virtualKey, entry.actionIndex, true};
  if (!RunHotkeyDialog(dialog, request)) return false;
  ReleaseHotkey(entry.id);
  entry.modifiers = request.modifiers;
  entry.virtualKey = request.virtualKey;
  entry.actionIndex = request.actionIndex;
  if (HotkeysEnabled) GrabEntry(entry);
  SaveHotkeys();
  ShowUnheld(dialog, {&entry}, "This hotkey does nothing for now:");
  return true;
}

void RemoveHotkey(size_t index) {
  ReleaseHotkey(g_hotkeys[index].id);
  g_hotkeys.erase(g_hotkeys.begin() + static_cast<std::ptrdiff_t>(index));
  // A later line with the same combination can have it now.
  if (HotkeysEnabled) {
    for (const HotkeyEntry& entry : g_hotkeys) {
      if (!HotkeyHeld(entry.id)) GrabEntry(entry);
    }
  }
  SaveHotkeys();
}

// The selected line of the list, or nothing with a word to the user.
int SelectedLine(const wxListBox& list) {
  const int selection = list.GetSelection();
  if (selection == wxNOT_FOUND || static_cast<size_t>(selection) >= g_hotkeys.size()) {
    Speak(TrUtf8("Select a hotkey in the list first."), true);
    return wxNOT_FOUND;
  }
  return selection;
}

}  // namespace

void LoadHotkeys(const IniFile& ini) {
  HotkeysEnabled = ini.GetInt(kSection, "Enabled", 1) != 0;
  g_hotkeys.clear();
  const int count = ini.GetInt(kSection, "Count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string text =
        ini.GetString(kSection, "Hotkey" + std::to_string(i), "", kMaxLineLength + 1);
    unsigned modifiers = 0, virtualKey = 0;
    int action = -1;
    if (std::sscanf(text.c_str(), "%u,%u,%d", &modifiers, &virtualKey, &action) != 3) continue;
    if (action < 0 || action >= kHotkeyActionCount) continue;
    g_hotkeys.push_back({g_nextHotkeyId++, modifiers, virtualKey, action});
  }
}

void SaveHotkeys() {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.emplace_back("Enabled", HotkeysEnabled ? "1" : "0");
  pairs.emplace_back("Count", std::to_string(g_hotkeys.size()));
  for (size_t i = 0; i < g_hotkeys.size(); ++i) {
    const HotkeyEntry& entry = g_hotkeys[i];
    pairs.emplace_back("Hotkey" + std::to_string(i), std::to_string(entry.modifiers) + "," +
                                                         std::to_string(entry.virtualKey) + "," +
                                                         std::to_string(entry.actionIndex));
  }
  UpdateIniFileInBackground(
      IniPathBytes(),
      [pairs = std::move(pairs)](IniFile& ini) { ini.ReplaceSection(kSection, pairs); },
      NoteSettingsSave);
}

void RegisterHotkeys() {
  if (!HotkeysStarted() && !StartHotkeys(nullptr, [](int id) {
        if (wxTheApp) wxTheApp->CallAfter([id] { OnHotkeyPressed(id); });
      })) {
    return;
  }
  for (const MediaKey& key : kMediaKeys) GrabHotkey(key.id, 0, key.keysym);
  if (HotkeysEnabled) RegisterUserHotkeys();
}

void UnregisterHotkeys() {
  for (const MediaKey& key : kMediaKeys) ReleaseHotkey(key.id);
  UnregisterUserHotkeys();
}

void StartGlobalHotkeys() {
  RegisterHotkeys();
  const std::wstring unheld = UnheldList(AllEntries());
  if (!unheld.empty()) SpeakWide(Tr("Global hotkeys that do nothing:") + L" " + unheld, false);
  InstallOptionsHotkeyTab(FillOptionsHotkeyTab);
}

std::wstring HotkeyToText(unsigned modifiers, unsigned virtualKey) {
  std::string text;
  if (modifiers & kHotkeyCtrl) text += TrUtf8("KEY_MOD_CTRL") + "+";
  if (modifiers & kHotkeyAlt) text += TrUtf8("KEY_MOD_ALT") + "+";
  if (modifiers & kHotkeyShift) text += TrUtf8("KEY_MOD_SHIFT") + "+";
  if (modifiers & kHotkeySuper) text += TrUtf8("KEY_MOD_SUPER") + "+";
  std::string name = KeyNameOfKeysym(KeysymOfVirtualKey(virtualKey));
  if (name.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", virtualKey);
    name = hex;
  }
  return Utf8ToWide(text + name);
}

std::wstring HotkeyLine(const HotkeyEntry& entry) {
  std::wstring line = HotkeyToText(entry.modifiers, entry.virtualKey) + L" - " +
                      Utf8ToWide(kHotkeyActions[entry.actionIndex].name);
  if (const char* reason = UnheldReason(entry)) line += L" (" + Tr(reason) + L")";
  return line;
}

bool BuildHotkeyDialog(wxDialog* dialog, wxWindow* owner) {
  RegisterControlFactory(ControlClass::Hotkey, [](wxWindow* parent, const ControlTemplate& c,
                                                  const wxPoint& position, const wxSize& size) {
    return new HotkeyCapture(parent, WxIdOf(c.id), position, size);
  });
  const bool built = BuildDialog(dialog, owner, kHotkeyDialog);
  RegisterControlFactory(ControlClass::Hotkey, nullptr);
  return built;
}

bool RunHotkeyDialog(wxWindow* parent, HotkeyEditRequest& request) {
  wxDialog dialog;
  const bool built = BuildHotkeyDialog(&dialog, parent);
  auto* actions = DialogControl<wxChoice>(&dialog, IDC_HOTKEY_ACTION);
  auto* capture = DialogControl<HotkeyCapture>(&dialog, IDC_HOTKEY_KEY);
  if (!built || !actions || !capture) return false;
  dialog.SetTitle(wxString(Tr(request.isEdit ? "Edit Global Hotkey" : "Add Global Hotkey")));
  for (const HotkeyAction& action : kHotkeyActions) actions->Append(wxString::FromUTF8(action.name));
  actions->SetSelection(request.actionIndex >= 0 && request.actionIndex < kHotkeyActionCount
                            ? request.actionIndex
                            : 0);
  // The control has no place for the Super key, which it drops.
  capture->SetCombination(request.modifiers & ~kHotkeySuper, request.virtualKey);
  actions->SetFocus();
  dialog.Bind(
      wxEVT_BUTTON,
      [&dialog, capture](wxCommandEvent&) {
        if (capture->VirtualKey() == 0) {
          ShowHotkeyError(&dialog, capture, "Please enter a hotkey.");
        } else if ((capture->Modifiers() & (kHotkeyCtrl | kHotkeyAlt | kHotkeyShift)) == 0) {
          ShowHotkeyError(&dialog, capture,
                          "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).");
        } else {
          dialog.EndModal(wxID_OK);
        }
      },
      wxID_OK);
  const int answer = dialog.ShowModal();
  // However the dialog ended, with the focus in the field or not.
  capture->GiveKeysBack();
  if (answer != wxID_OK) return false;
  request.actionIndex = actions->GetSelection();
  request.modifiers = capture->Modifiers();
  request.virtualKey = capture->VirtualKey();
  return true;
}

void FillOptionsHotkeyTab(wxDialog& dialog) {
  auto* enabled = DialogControl<wxCheckBox>(&dialog, IDC_OPT_HOTKEYS_ENABLED);
  auto* list = DialogControl<wxListBox>(&dialog, IDC_OPT_HOTKEYS_LIST);
  if (!enabled || !list) return;
  enabled->SetValue(HotkeysEnabled);
  FillHotkeyList(*list, 0);
  enabled->Bind(wxEVT_CHECKBOX, [&dialog, enabled, list](wxCommandEvent&) {
    SwitchHotkeys(&dialog, enabled->GetValue());
    FillHotkeyList(*list, list->GetSelection());
  });
  const auto onButton = [&dialog](int id, std::function<void()> action) {
    dialog.Bind(wxEVT_BUTTON, [action = std::move(action)](wxCommandEvent&) { action(); },
                WxIdOf(id));
  };
  onButton(IDC_OPT_HOTKEY_ADD, [&dialog, list] {
    if (AddHotkey(&dialog)) FillHotkeyList(*list, static_cast<int>(g_hotkeys.size()) - 1);
  });
  onButton(IDC_OPT_HOTKEY_EDIT, [&dialog, list] {
    const int line = SelectedLine(*list);
    if (line != wxNOT_FOUND && EditHotkey(&dialog, static_cast<size_t>(line))) {
      FillHotkeyList(*list, line);
    }
  });
  onButton(IDC_OPT_HOTKEY_REMOVE, [list] {
    const int line = SelectedLine(*list);
    if (line == wxNOT_FOUND) return;
    RemoveHotkey(static_cast<size_t>(line));
    FillHotkeyList(*list, line);
  });
}
