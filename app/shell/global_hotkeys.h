#pragma once
// The global hotkeys: the media keys, always held, and the user's own combinations from the
// settings file's [Hotkeys] section, held while the feature is on. A hotkey pressed in any
// program runs its command in the main window, as its menu item or key would.
//
// A combination that does nothing here (another program holds it, it is twice in the list, or no
// key of the layout types it) stays in the list; its line in the Options list says why, the
// start says so, and adding or editing one says so at once. UI thread only.
#include <string>
#include <vector>

class IniFile;
class wxDialog;
class wxWindow;

struct HotkeyEntry {
  int id;               // unique within the run, from 1
  unsigned modifiers;   // HotkeyModifier bits: Alt 1, Ctrl 2, Shift 4, Super 8
  unsigned virtualKey;  // the key as the settings file numbers it (app/key_names.h)
  int actionIndex;      // a row of kHotkeyActions
};

struct HotkeyAction {
  int command;
  const char* name;  // shown as it is, untranslated
};
inline constexpr int kHotkeyActionCount = 39;
extern const HotkeyAction kHotkeyActions[kHotkeyActionCount];

// In the order of the settings file.
extern std::vector<HotkeyEntry> g_hotkeys;
extern bool HotkeysEnabled;

// Reads [Hotkeys]: Enabled (default 1), Count and Hotkey0... as "modifiers,virtualKey,actionIndex";
// a line that does not read so, or names no action, is skipped.
void LoadHotkeys(const IniFile& ini);

// Writes [Hotkeys] whole, in the background.
void SaveHotkeys();

// Opens the connection to the display (once) and grabs the media keys, then the user's
// combinations when HotkeysEnabled. Nothing without an X display.
void RegisterHotkeys();

// Releases the media keys and every user combination.
void UnregisterHotkeys();

// At the start, after RegisterHotkeys: says which of the user's combinations do nothing, and
// gives the Options dialog its hotkey tab.
void StartGlobalHotkeys();

// The combination as text: "Ctrl+", "Alt+", "Shift+", "Super+" as they are down, then the key's
// name; "0x%02X" of the virtual key when it has no name.
std::wstring HotkeyToText(unsigned modifiers, unsigned virtualKey);

// The line of an entry in the Options list: combination, " - ", the action's name, then why it
// does nothing when it does.
std::wstring HotkeyLine(const HotkeyEntry& entry);

// The request dialog 600 edits: the action and the combination.
struct HotkeyEditRequest {
  unsigned modifiers = 0;
  unsigned virtualKey = 0;
  int actionIndex = 0;
  bool isEdit = false;
};
// Creates dialog 600 with its key-capture control, `dialog` owned by `owner`, not shown; false
// when the toolkit refuses it.
bool BuildHotkeyDialog(wxDialog* dialog, wxWindow* owner);

// Runs dialog 600 modally over `parent`; true on OK, the request then holding the choice. OK
// refuses (with a message, the dialog staying open) no key and a key without Ctrl, Alt or Shift.
// While its key field has the focus, the player's hotkeys are let go and the field has every key,
// a combination another program holds included (shown as used by another program).
bool RunHotkeyDialog(wxWindow* parent, HotkeyEditRequest& request);

// Fills the Options dialog's Global Hotkeys tab and binds its controls, whose every change takes
// effect and is saved at once.
void FillOptionsHotkeyTab(wxDialog& dialog);
