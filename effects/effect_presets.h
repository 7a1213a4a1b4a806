#pragma once
// Effect presets: named snapshots of the effect state (the stream parameters in the cycle,
// pitch, tempo and rate, the reverb algorithm, the effect groups that are on and every effect
// parameter) kept in the settings file: the section [Presets] lists the names in order, and
// each preset has a section "Preset_" + name. The presets menu loads, deletes and saves them.
//
// The presets are read once at start, from the settings as the start read them, and kept here;
// loads and the menu use what is kept, so nothing waits for the file. A save or a delete changes
// what is kept at once and queues the same change of the file on the INI worker
// (UpdateIniFileInBackground): the file is replaced whole, or left as it was. When it cannot be
// written, that is said; the change then holds until the player closes.
// Everything here runs on the UI thread.
#include <string>
#include <vector>

class IniFile;
class wxWindow;

inline constexpr size_t kMaxPresetNameLength = 127;
inline constexpr size_t kMaxPresetsInMenu = 100;

// "Preset_" + name.
std::wstring EffectPresetSection(const std::wstring& name);

// A typed name made safe to store: at most 128 characters taken, blanks and tabs trimmed at both
// ends, and every line break, control character, '=', '[' and ']' replaced by '_', so a name can
// never start a section or a key of its own. May come out empty.
std::wstring CleanPresetName(const std::wstring& typed);

// Takes the list and the sections of the listed presets from `settings`, in place of what was
// kept before. Called once at start.
void LoadEffectPresets(const IniFile& settings);

// The names of [Presets] in order (empty entries skipped).
std::vector<std::wstring> LoadEffectPresetNames();

// The name of the list that equals `name` without regard to case but is not `name` itself (its
// section is the same one), or empty.
std::wstring PresetNameDifferingInCase(const std::wstring& name);

// Writes the preset's section with the current state, and puts the name in the list: at the end
// when new, in place of an entry that differs only in case (a rename by case), and queues the
// same change of the file. False, changing nothing, for an empty name.
bool SaveEffectPreset(const std::wstring& name);

// Loads the preset into the current state and the running chain. Values that are missing, not
// finite or out of their range are refused: the current value stays. False, changing nothing,
// for an empty name or a preset that does not exist.
bool LoadEffectPreset(const std::wstring& name);

// Empties the preset's section and removes every list entry equal to the name, and queues the
// same change of the file; true when an entry was removed.
bool DeleteEffectPreset(const std::wstring& name);

// The popup menu of command 238: one item per preset (the first 100) to load, a submenu to delete,
// and "Save current as new preset...".
void ShowPresetsMenu(wxWindow* owner);

// Commands 7000 + i, 7100 + i and 7200: load or delete preset i, or ask a name and save.
void LoadPresetCommand(size_t index);
void DeletePresetCommand(size_t index);
void SaveCurrentPreset();
