// Effect presets, kept in memory and written to the settings file on the INI worker.
#include "effects/effect_presets.h"

#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

#include "app/accessible.h"
#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "platform/ini/ini.h"
#include "resources/command_ids.h"
#include "resources/dialog_915_preset_name.h"

namespace {

constexpr const char* kListSection = "Presets";
// What GetString gives for a key that is not there: no value read from a line holds a line break.
constexpr const char* kAbsent = "\n";

// The presets as the settings file holds them: the list and the section of every listed preset.
// Changed only here, on the UI thread; each change is then written to the file on the INI worker.
IniFile g_presets;

// GetIniPath is called only while g_iniPath is still empty; the path is then turned into the byte
// form the file system takes.
std::string SettingsPath() {
  if (g_iniPath.empty()) GetIniPath();
  return WideToPath(g_iniPath);
}

std::string SectionOf(const std::wstring& name) { return WideToUtf8(EffectPresetSection(name)); }

// Formats with a fixed count of decimals through to_chars, which ignores the locale, so the
// separator is always a point: 1.5 with 4 decimals gives "1.5000".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// Reads Count, then Name0 to Name(Count-1). A missing or empty entry is skipped, so positions in
// the result can be lower than the key numbers, and the indices the menu and NameAt use refer to
// this filtered list. A missing Count gives no names.
std::vector<std::wstring> NamesIn(const IniFile& ini) {
  std::vector<std::wstring> names;
  const int count = ini.GetInt(kListSection, "Count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string name = ini.GetString(kListSection, "Name" + std::to_string(i), "");
    if (!name.empty()) names.push_back(Utf8ToWide(name));
  }
  return names;
}

// Deletes NameN for every index of the old Count before writing, so a shorter list leaves no stale
// entries: an old Count of 5 and 3 new names delete Name0 to Name4, then write Count=3 and Name0
// to Name2.
void WriteNames(IniFile& ini, const std::vector<std::wstring>& names) {
  const int oldCount = ini.GetInt(kListSection, "Count", 0);
  for (int i = 0; i < oldCount; ++i) ini.DeleteKey(kListSection, "Name" + std::to_string(i));
  ini.SetString(kListSection, "Count", std::to_string(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    ini.SetString(kListSection, "Name" + std::to_string(i), IniValueReadingAs(WideToUtf8(names[i])));
  }
}

// Snapshots the current state as key and text pairs in a set order: four stream switches, pitch,
// tempo and rate with 4 decimals, the reverb algorithm, one switch per effect group, then each
// effect parameter from id 1 with 6 decimals. A save writes exactly these, and LoadEffectPresets
// copies only these keys.
std::vector<std::pair<std::string, std::string>> PresetKeys() {
  std::vector<std::pair<std::string, std::string>> keys;
  for (int i = 0; i < 4; ++i) {
    keys.emplace_back("StreamEnabled" + std::to_string(i), StreamParamInCycle[i] ? "1" : "0");
  }
  keys.emplace_back("Pitch", Fixed(PlaybackPitch, 4));
  keys.emplace_back("Tempo", Fixed(PlaybackTempo, 4));
  keys.emplace_back("Rate", Fixed(PlaybackRate, 4));
  keys.emplace_back("ReverbAlgorithm", std::to_string(ReverbAlgorithm));
  for (int g = 0; g < kEffectGroupCount; ++g) {
    keys.emplace_back("DSPEnabled" + std::to_string(g), g_dspGroupEnabled[g] ? "1" : "0");
  }
  for (int id = 1; id < kEffectParamCount; ++id) {
    keys.emplace_back("Param" + std::to_string(id), Fixed(GetEffectParamValue(id), 6));
  }
  return keys;
}

// Unicode's case pairs whatever the locale ("É" and "é" also under "C", where towlower knows
// ASCII only).
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  // Strings of different lengths never match; otherwise each code unit is lowered on its own and
  // compared.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (g_unichar_tolower(static_cast<gunichar>(a[i])) !=
        g_unichar_tolower(static_cast<gunichar>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A value of the preset, when it is a number.
std::optional<float> PresetValue(const IniFile& ini, const std::string& section, const char* key) {
  return StoredEffectValue(ini.GetString(section, key, "", 64));
}

// Queues `change` of the settings file on the INI worker. When the file cannot be written,
// `failure` is said (unless empty): the change stays in memory for this run only.
void WriteInBackground(std::function<void(IniFile&)> change, std::string failure) {
  UpdateIniFileInBackground(SettingsPath(), std::move(change),
                            [failure = std::move(failure)](bool saved) {
                              if (!saved && !failure.empty()) Speak(failure, false);
                            });
}

// Reads the kept list on each call, so the index is taken against the same names the menu was
// built from; past the end nothing comes back, e.g. index 2 with two names.
std::optional<std::wstring> NameAt(size_t index) {
  const std::vector<std::wstring> names = LoadEffectPresetNames();
  if (index >= names.size()) return std::nullopt;
  return names[index];
}

// The name typed in dialog 915, cleaned; nothing when the dialog is cancelled.
std::optional<std::wstring> AskPresetName(wxWindow* owner) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, owner, kPresetNameDialog)) return std::nullopt;
  auto* edit = DialogControl<wxTextCtrl>(&dialog, IDC_PRESET_NAME_EDIT);
  if (!edit) return std::nullopt;
  // Focus is set now and again once the modal loop runs and the dialog is on screen.
  edit->SetFocus();
  dialog.CallAfter([edit] { edit->SetFocus(); });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  // The typed text is cleaned; blanks alone come back as an empty name, which the caller treats as
  // nothing to save.
  return CleanPresetName(edit->GetValue().ToStdWstring());
}

}  // namespace

std::wstring EffectPresetSection(const std::wstring& name) { return L"Preset_" + name; }

std::wstring CleanPresetName(const std::wstring& typed) {
  // Cuts to 128 characters before trimming, so leading blanks count toward the cut: 130 characters
  // that start with 5 blanks leave 123.
  std::wstring name = typed.substr(0, kMaxPresetNameLength + 1);
  const size_t first = name.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  name = name.substr(first, name.find_last_not_of(L" \t") - first + 1);
  for (wchar_t& c : name) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
        c == L'=' || c == L'[' || c == L']') {
      c = L'_';
    }
  }
  return name;
}

void LoadEffectPresets(const IniFile& settings) {
  // Starts from an empty file, so what is kept comes only from `settings`: the list, rewritten
  // without skipped entries, and for each listed name the keys of PresetKeys; other keys in those
  // sections are not carried over.
  g_presets = IniFile();
  const std::vector<std::wstring> names = NamesIn(settings);
  WriteNames(g_presets, names);
  for (const std::wstring& name : names) {
    const std::string section = SectionOf(name);
    // The keys a preset holds are those a save writes.
    for (const auto& key : PresetKeys()) {
      // kAbsent tells a missing key from one stored empty, so an empty value is still kept.
      const std::string value = settings.GetString(section, key.first, kAbsent);
      if (value != kAbsent) g_presets.SetString(section, key.first, IniValueReadingAs(value));
    }
  }
}

std::vector<std::wstring> LoadEffectPresetNames() { return NamesIn(g_presets); }

std::wstring PresetNameDifferingInCase(const std::wstring& name) {
  // The first entry in list order that matches ignoring case is returned; an exact match is passed
  // over.
  for (const std::wstring& other : LoadEffectPresetNames()) {
    if (other != name && SameIgnoringCase(other, name)) return other;
  }
  return {};
}

bool SaveEffectPreset(const std::wstring& typed) {
  const std::wstring name = CleanPresetName(typed);
  if (name.empty()) return false;
  // The state is snapshotted once, so memory and the file receive the same values.
  const auto keys = PresetKeys();
  std::vector<std::wstring> names = NamesIn(g_presets);
  std::vector<std::string> emptied;
  bool listed = false;
  // One pass over the list: an exact match marks the name as present; before that happens, the
  // first entry matching only ignoring case is renamed in place and its section queued for
  // removal. A name found in neither way is appended.
  for (std::wstring& other : names) {
    if (other == name) listed = true;
    if (!listed && SameIgnoringCase(other, name)) {
      // The file's sections match ASCII case only: "Café" and "CAFÉ" are two of them, and the
      // old spelling's keys must not stay behind.
      emptied.push_back(SectionOf(other));
      other = name;
      listed = true;
    }
  }
  if (!listed) names.push_back(name);
  const std::string section = SectionOf(name);
  // Old sections go before the new one is written: where the file takes both spellings as one
  // section, removing afterwards would wipe the new preset.
  for (const std::string& old : emptied) g_presets.RemoveSection(old);
  g_presets.ReplaceSection(section, keys);
  WriteNames(g_presets, names);
  // The lambda holds copies of the sections, keys and names because it runs later on the worker,
  // against the file as it then reads; emptying a section there stands for the removal done in
  // memory.
  WriteInBackground(
      [emptied, section, keys, names](IniFile& ini) {
        for (const std::string& old : emptied) ini.ReplaceSection(old, {});
        ini.ReplaceSection(section, keys);
        WriteNames(ini, names);
      },
      TrUtf8("Could not save the preset: the settings file cannot be written."));
  return true;
}

bool LoadEffectPreset(const std::wstring& name) {
  if (name.empty()) return false;
  const IniFile& ini = g_presets;
  const std::string section = SectionOf(name);
  // A preset exists only when its section has a Pitch key, which every save writes; otherwise the
  // sentinel comes back and nothing changes.
  if (ini.GetString(section, "Pitch", "__MISSING__", 64) == "__MISSING__") return false;

  // Index i is stream parameter i; 0 is the volume, which has no preset key and keeps its current
  // value. Pitch, tempo and rate start as the current values and take the preset's when they
  // parse.
  float stream[4] = {PlaybackVolume.load(), PlaybackPitch, PlaybackTempo, PlaybackRate};
  const char* const streamKeys[4] = {nullptr, "Pitch", "Tempo", "Rate"};
  for (int id = 1; id <= 3; ++id) {
    if (const auto v = PresetValue(ini, section, streamKeys[id])) stream[id] = *v;
  }
  // Switches and groups missing from the preset keep their current setting, since that setting is
  // the default passed in.
  for (int i = 0; i < 4; ++i) {
    StreamParamInCycle[i] =
        ini.GetInt(section, "StreamEnabled" + std::to_string(i), StreamParamInCycle[i]) != 0;
  }
  const int algorithm = ini.GetInt(section, "ReverbAlgorithm", ReverbAlgorithm);
  // The stored algorithm is clamped to 0..3, so 7 becomes 3 and -1 becomes 0.
  SetReverbAlgorithm(std::clamp(algorithm, 0, 3));
  for (int g = 1; g < kEffectGroupCount; ++g) {
    SetDspEffectEnabled(g, ini.GetInt(section, "DSPEnabled" + std::to_string(g),
                                      g_dspGroupEnabled[g]) != 0);
  }
  for (int id = 1; id < kEffectParamCount; ++id) {
    const std::string key = "Param" + std::to_string(id);
    const std::optional<float> v = PresetValue(ini, section, key.c_str());
    // A missing or non-numeric ParamN falls back, for ids 1 to 3, to the Pitch, Tempo or Rate
    // value read above, and otherwise to the parameter's current value, so every parameter is set
    // again.
    SetEffectParam(id, v ? *v : id <= 3 ? stream[id] : GetEffectParamValue(id));
  }
  return true;
}

bool DeleteEffectPreset(const std::wstring& name) {
  if (name.empty()) return false;
  const std::string section = SectionOf(name);
  std::vector<std::wstring> names = NamesIn(g_presets);
  // std::erase removes every entry equal to the name; the section is removed whether or not the
  // name was listed, and the list is rewritten only when an entry went.
  const bool removed = std::erase(names, name) > 0;
  g_presets.RemoveSection(section);
  if (removed) WriteNames(g_presets, names);
  WriteInBackground(
      [section, removed, names](IniFile& ini) {
        ini.ReplaceSection(section, {});
        if (removed) WriteNames(ini, names);
      },
      removed ? TrUtf8("Could not delete the preset from the settings file: it cannot be written.")
              : std::string());
  return removed;
}

// Item i loads name i and its twin in the Delete submenu deletes it; only the first
// kMaxPresetsInMenu names get items. AppendSubMenu hands the submenu made with new to the menu,
// which then owns it.
void ShowPresetsMenu(wxWindow* owner) {
  if (!owner) return;
  const std::vector<std::wstring> names = LoadEffectPresetNames();
  wxMenu menu;
  if (names.empty()) {
    menu.Append(wxID_ANY, wxString(Tr("(No presets saved)")))->Enable(false);
  } else {
    auto* deleteMenu = new wxMenu;
    for (size_t i = 0; i < names.size() && i < kMaxPresetsInMenu; ++i) {
      menu.Append(IDM_PRESET_LOAD_FIRST + static_cast<int>(i), wxString(ShownText(names[i])));
      deleteMenu->Append(IDM_PRESET_DELETE_FIRST + static_cast<int>(i), wxString(ShownText(names[i])));
    }
    menu.AppendSeparator();
    menu.AppendSubMenu(deleteMenu, wxString(Tr("&Delete preset")));
  }
  menu.AppendSeparator();
  menu.Append(IDM_PRESET_SAVE, wxString(Tr("&Save current as new preset...")));
  SetMenuAccessibleName(menu, wxString(Tr("Effect presets")));
  // The chosen id maps back to a list index by subtracting its range's first id:
  // IDM_PRESET_LOAD_FIRST + 4 loads the fifth name.
  const int chosen = owner->GetPopupMenuSelectionFromUser(menu);
  if (chosen >= IDM_PRESET_LOAD_FIRST && chosen < IDM_PRESET_LOAD_FIRST + static_cast<int>(kMaxPresetsInMenu)) {
    LoadPresetCommand(static_cast<size_t>(chosen - IDM_PRESET_LOAD_FIRST));
  } else if (chosen >= IDM_PRESET_DELETE_FIRST &&
             chosen < IDM_PRESET_DELETE_FIRST + static_cast<int>(kMaxPresetsInMenu)) {
    DeletePresetCommand(static_cast<size_t>(chosen - IDM_PRESET_DELETE_FIRST));
  } else if (chosen == IDM_PRESET_SAVE) {
    SaveCurrentPreset();
  }
}

void LoadPresetCommand(size_t index) {
  const std::optional<std::wstring> name = NameAt(index);
  // Speaks only when the name exists and the preset actually loaded.
  if (name && LoadEffectPreset(*name)) SpeakWide(L"Loaded preset " + ShownText(*name), true);
}

void DeletePresetCommand(size_t index) {
  const std::optional<std::wstring> name = NameAt(index);
  if (name && DeleteEffectPreset(*name)) SpeakWide(L"Deleted preset " + ShownText(*name), true);
}

void SaveCurrentPreset() {
  wxWindow* owner = GetMessageBoxOwner();
  const std::optional<std::wstring> name = AskPresetName(owner);
  if (!name || name->empty()) return;
  // A name that differs from a listed one only in case asks before replacing it; No leaves
  // everything as it was.
  const std::wstring other = PresetNameDifferingInCase(*name);
  if (!other.empty()) {
    const wxString question = wxString(Tr("A preset of the same name in other letters exists:")) +
                              L"\n" + wxString(ShownText(other)) + L"\n\n" +
                              wxString(Tr("Replace it?"));
    if (wxMessageBox(question, wxString(Tr("Save Effect Preset")), wxYES_NO | wxICON_QUESTION,
                     owner) != wxYES) {
      return;
    }
  }
  if (SaveEffectPreset(*name)) SpeakWide(Tr("Saved preset") + L" " + ShownText(*name), true);
}
