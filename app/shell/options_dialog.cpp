// The Options dialog's controller: one tab's controls shown at a time, the controls filled from
// the settings, the number fields checked, and OK giving each value to the part that owns its
// setting, in the order they take effect, before the settings are saved.
#include "app/shell/options_dialog.h"

#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app_globals.h"
#include "app/accessible.h"
#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/status_bar.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/convolution.h"
#include "effects/effect_chain.h"
#include "effects/effect_settings.h"
#include "library/store/database.h"
#include "platform/audio/engine.h"
#include "playback/audio_output.h"
#include "playback/open_commands.h"
#include "playback/recording.h"
#include "playback/seek_units.h"
#include "playback/transport.h"
#include "resources/dialog_500_options.h"

namespace {

std::function<void(wxDialog&)> g_hotkeyTab;
FileTypeRegistration g_fileTypes;
std::function<void(wxWindow*)> g_clearCache;

// The lists of numbers, shown through a format (`zero`, when given, shows 0); a setting that is
// none of them shows the fallback.
struct ValueList {
  int id;
  std::initializer_list<int> values;
  const char* format;
  int fallback;
  const char* zero = nullptr;
};
const ValueList kRememberMinutes = {
    IDC_OPT_REMEMBER_POS, {0, 5, 10, 20, 30, 45, 60}, "%d minutes", 0, "Off"};
const ValueList kVolumeSteps = {IDC_OPT_VOLUME_STEP, {1, 2, 5, 10, 15, 20, 25}, "%d%%", 2};
const ValueList kBitrates = {IDC_OPT_RECORDING_BITRATE, {128, 160, 192, 224, 256, 320}, "%d kbps", 192};
const ValueList kBufferSizes = {IDC_OPT_BUFFER_SIZE, {100, 200, 300, 500, 1000, 2000}, "%d ms", 500};
const ValueList kUpdatePeriods = {IDC_OPT_UPDATE_PERIOD, {5, 10, 20, 50, 100, 200}, "%d ms", 100};
const ValueList kFilterLengths = {IDC_OPT_AA_LENGTH, {8, 16, 32, 64, 128}, "%d", 32};

constexpr int kEffectGroupChecks[] = {561, 562, 563, 564, 565, 920, 566};  // groups 1 to 7

// One opening of the dialog.
struct Options {
  wxDialog dialog;
  wxNotebook* tabs = nullptr;
  std::vector<int> devices;  // the device number of each item of the device list
  int openedDevice = wxNOT_FOUND;  // the item selected as the dialog opened
};

// How a control shows its setting and gives it back.
enum class Form {
  kCheck,
  kNumber,  // a field of a whole number, or of a real shown without decimals, within low..high
  kItems,   // a list whose selection is the setting
  kValues,  // a list of numbers; a real setting is the fraction of the percentage shown
  kText,
  kPath,    // a file or folder name
  kGroup,   // controls shown and applied together, by `fill` and `apply`
};

// A control of the dialog and the setting it edits: a global of the settings, given the value as
// it is, or through the function of the part that owns it (`setFlag`, `setWhole`), which makes
// the change take effect.
struct Control {
  int id;
  Form form;
  bool* flag = nullptr;
  int* whole = nullptr;
  float* real = nullptr;
  std::wstring* text = nullptr;
  void (*setFlag)(bool) = nullptr;
  void (*setWhole)(int) = nullptr;
  int low = 0, high = 0;
  std::vector<const char*> items = {};  // data, never translated
  const ValueList* values = nullptr;
  void (*fill)(Options&) = nullptr;
  void (*apply)(Options&) = nullptr;
};

Control Switch(int id, bool* flag, void (*set)(bool) = nullptr) {
  return {.id = id, .form = Form::kCheck, .flag = flag, .setFlag = set};
}
// A whole number within the range the settings hold the key to.
Control Number(int id, int* whole) {
  const auto [low, high] = KeyRange(*whole);
  return {.id = id, .form = Form::kNumber, .whole = whole, .low = low, .high = high};
}
Control Number(int id, float* real, int low, int high) {
  return {.id = id, .form = Form::kNumber, .real = real, .low = low, .high = high};
}
Control Items(int id, int* whole, std::vector<const char*> items, void (*set)(int) = nullptr) {
  return {.id = id, .form = Form::kItems, .whole = whole, .setWhole = set,
          .items = std::move(items)};
}
Control Values(const ValueList& list, int* whole, void (*set)(int) = nullptr) {
  return {.id = list.id, .form = Form::kValues, .whole = whole, .setWhole = set, .values = &list};
}
Control Values(const ValueList& list, float* fraction) {
  return {.id = list.id, .form = Form::kValues, .real = fraction, .values = &list};
}
Control TextField(int id, std::wstring* text) {
  return {.id = id, .form = Form::kText, .text = text};
}
Control PathField(int id, std::wstring* path) {
  return {.id = id, .form = Form::kPath, .text = path};
}
Control Group(void (*fill)(Options&), void (*apply)(Options&)) {
  return {.id = 0, .form = Form::kGroup, .fill = fill, .apply = apply};
}

wxCheckBox* Check(wxDialog& dialog, int id) { return DialogControl<wxCheckBox>(&dialog, id); }
wxChoice* List(wxDialog& dialog, int id) { return DialogControl<wxChoice>(&dialog, id); }
wxTextCtrl* Field(wxDialog& dialog, int id) { return DialogControl<wxTextCtrl>(&dialog, id); }

bool Checked(wxDialog& dialog, int id) {
  wxCheckBox* check = Check(dialog, id);
  return check != nullptr && check->GetValue();
}

void SetChecked(wxDialog& dialog, int id, bool on) {
  if (wxCheckBox* check = Check(dialog, id)) check->SetValue(on);
}

wxString FieldText(wxDialog& dialog, int id) {
  wxTextCtrl* field = Field(dialog, id);
  return field ? field->GetValue() : wxString();
}

void SetFieldText(wxDialog& dialog, int id, const wxString& text) {
  if (wxTextCtrl* field = Field(dialog, id)) field->ChangeValue(text);
}

int Selection(wxDialog& dialog, int id) {
  wxChoice* list = List(dialog, id);
  return list ? list->GetSelection() : wxNOT_FOUND;
}

// List item texts are data, never translated.
void FillItems(wxDialog& dialog, int id, const std::vector<const char*>& items, int selected) {
  wxChoice* list = List(dialog, id);
  if (list == nullptr) return;
  for (const char* item : items) list->Append(wxString::FromUTF8(item));
  const int count = static_cast<int>(items.size());
  list->SetSelection(selected >= 0 && selected < count ? selected : 0);
}

void FillValues(wxDialog& dialog, const ValueList& list, int current) {
  wxChoice* control = List(dialog, list.id);
  if (control == nullptr) return;
  int selected = wxNOT_FOUND;
  int fallback = 0;
  for (int value : list.values) {
    const int at = control->Append(value == 0 && list.zero ? wxString::FromUTF8(list.zero)
                                                           : wxString::Format(list.format, value));
    if (value == current) selected = at;
    if (value == list.fallback) fallback = at;
  }
  control->SetSelection(selected != wxNOT_FOUND ? selected : fallback);
}

std::optional<int> SelectedValue(wxDialog& dialog, const ValueList& list) {
  const int selected = Selection(dialog, list.id);
  if (selected < 0 || selected >= static_cast<int>(list.values.size())) return std::nullopt;
  return *(list.values.begin() + selected);
}

int PercentOf(float fraction) { return static_cast<int>(fraction * 100.0f + 0.5f); }

// The tab of each template row, -1 for the rows of every tab (the strip, OK and Cancel).
std::vector<int> TabOfRows() {
  std::vector<int> tabs;
  int tab = -1;
  for (const ControlTemplate& row : kOptionsControls) {
    if (tab + 1 < kOptionsTabCount && row.id == kOptionsTabFirstControl[tab + 1]) ++tab;
    const bool everyTab = row.id == IDC_OPTIONS_TABS || row.id == IDOK || row.id == IDCANCEL;
    tabs.push_back(everyTab ? -1 : tab);
  }
  return tabs;
}

int TabOf(int controlId) {
  static const std::vector<int> tabs = TabOfRows();
  for (size_t i = 0; i < std::size(kOptionsControls); ++i) {
    if (kOptionsControls[i].id == controlId) return tabs[i];
  }
  return -1;
}

void ShowOptionsTab(Options& o, int tab) {
  static const std::vector<int> tabs = TabOfRows();
  for (size_t i = 0; i < std::size(kOptionsControls); ++i) {
    if (tabs[i] < 0) continue;
    if (wxWindow* control = o.dialog.FindWindow(WxIdOf(kOptionsControls[i].id))) {
      control->Show(tabs[i] == tab);
    }
  }
}

void SelectTab(Options& o, int tab) {
  if (o.tabs->GetSelection() != tab) o.tabs->ChangeSelection(tab);
  ShowOptionsTab(o, tab);
}

// The name of a field as its label shows it: without its mnemonic, written "&W" or, in French,
// "(&W)" after the text, and without the final colon.
wxString FieldName(int id) {
  for (size_t i = 1; i < std::size(kOptionsControls); ++i) {
    if (kOptionsControls[i].id != id) continue;
    wxString name(Tr(kOptionsControls[i - 1].text));
    const size_t marked = name.find("(&");
    if (marked != wxString::npos && marked + 3 < name.size() && name[marked + 3] == ')') {
      name.erase(marked, 4);
    }
    name = wxStripMenuCodes(name, wxStrip_Mnemonics).Trim();
    if (name.EndsWith(":")) name.RemoveLast();
    return name.Trim();
  }
  return {};
}

std::string Trimmed(const wxString& text) {
  std::string s = text.utf8_string();
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The field's number when it is one within the field's range.
std::optional<double> ReadNumber(const Control& field, const wxString& text) {
  const std::string s = Trimmed(text);
  if (s.empty()) return std::nullopt;
  double value = 0;
  if (field.whole) {
    if (s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    long long whole = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), whole);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    value = static_cast<double>(whole);
  } else {
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
      return std::nullopt;
    }
  }
  if (value < field.low || value > field.high) return std::nullopt;
  return value;
}

// The first number field out of its range is named in a message and gets the focus, its tab
// shown and its text selected for retyping.
bool NumbersAreValid(Options& o, std::span<const Control> controls) {
  for (const Control& field : controls) {
    if (field.form != Form::kNumber || ReadNumber(field, FieldText(o.dialog, field.id))) continue;
    const wxString name = FieldName(field.id);
    const wxString message =
        field.high == INT_MAX
            ? wxString::Format(wxString(Tr("%s: enter a whole number of %d or more.")), name, field.low)
            : wxString::Format(wxString(Tr("%s: enter a number from %d to %d.")), name, field.low,
                               field.high);
    wxMessageBox(message, wxString(Tr("Options")), wxOK | wxICON_WARNING, &o.dialog);
    SelectTab(o, TabOf(field.id));
    if (wxTextCtrl* edit = Field(o.dialog, field.id)) {
      edit->SetFocus();
      edit->SelectAll();
    }
    return false;
  }
  return true;
}

void FillDevices(Options& o) {
  wxChoice* list = List(o.dialog, IDC_OPT_DEVICE);
  if (list == nullptr) return;
  tb::audio::DeviceInfo info;
  for (int n = 1; tb::audio::GetDeviceInfo(n, &info); ++n) {
    if (!(info.flags & tb::audio::kDeviceEnabled)) continue;
    const int item = list->Append(wxString(ShownDeviceName(info.name)));
    o.devices.push_back(n);
    if (n == g_deviceIndex || (g_deviceIndex == -1 && (info.flags & tb::audio::kDeviceDefault))) {
      o.openedDevice = item;
    }
  }
  if (o.openedDevice == wxNOT_FOUND && !o.devices.empty()) o.openedDevice = 0;
  list->SetSelection(o.openedDevice);
}

// The file name of a path, after its last separator.
wxString FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return WxFromPath(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

void FillControl(Options& o, const Control& c) {
  wxDialog& d = o.dialog;
  switch (c.form) {
    case Form::kCheck:
      SetChecked(d, c.id, *c.flag);
      break;
    case Form::kNumber:
      SetFieldText(d, c.id, c.whole ? wxString::Format("%d", *c.whole)
                                    : wxString::FromCDouble(std::round(*c.real), 0));
      break;
    case Form::kItems:
      FillItems(d, c.id, c.items, *c.whole);
      break;
    case Form::kValues:
      FillValues(d, *c.values, c.whole ? *c.whole : PercentOf(*c.real));
      break;
    case Form::kText:
      SetFieldText(d, c.id, wxString(*c.text));
      break;
    case Form::kPath:
      SetFieldText(d, c.id, WxFromPath(*c.text));
      break;
    case Form::kGroup:
      c.fill(o);
      break;
  }
}

// The control's value, given to the owner of its setting. Nothing for a list without a selection
// or a number field that holds no number of its range (OK checked them all before).
void ApplyControl(Options& o, const Control& c) {
  wxDialog& d = o.dialog;
  std::optional<int> whole;
  switch (c.form) {
    case Form::kCheck: {
      const bool on = Checked(d, c.id);
      if (c.setFlag) {
        c.setFlag(on);
      } else {
        *c.flag = on;
      }
      return;
    }
    case Form::kNumber: {
      const std::optional<double> value = ReadNumber(c, FieldText(d, c.id));
      if (!value) return;
      if (c.real) {
        *c.real = static_cast<float>(*value);
        return;
      }
      whole = static_cast<int>(*value);
      break;
    }
    case Form::kItems: {
      const int selected = Selection(d, c.id);
      if (selected >= 0 && selected < static_cast<int>(c.items.size())) whole = selected;
      break;
    }
    case Form::kValues:
      whole = SelectedValue(d, *c.values);
      if (whole && c.real) {
        *c.real = static_cast<float>(*whole) / 100.0f;
        return;
      }
      break;
    case Form::kText:
      *c.text = FieldText(d, c.id).ToStdWstring();
      return;
    case Form::kPath:
      *c.text = PathFromWx(FieldText(d, c.id));
      return;
    case Form::kGroup:
      c.apply(o);
      return;
  }
  if (!whole) return;
  if (c.setWhole) {
    c.setWhole(*whole);
  } else {
    *c.whole = *whole;
  }
}

void ChooseFolder(wxDialog& dialog, int fieldId, const char* titleKey) {
  wxDirDialog chooser(&dialog, wxString(Tr(titleKey)), FieldText(dialog, fieldId),
                      wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (chooser.ShowModal() == wxID_OK) SetFieldText(dialog, fieldId, chooser.GetPath());
  if (wxTextCtrl* field = Field(dialog, fieldId)) field->SetFocus();
}

wxString Filter(std::initializer_list<std::pair<const char*, const char*>> entries) {
  wxString filter;
  for (const auto& [description, patterns] : entries) {
    if (!filter.empty()) filter += '|';
    filter += wxString(Tr(description)) + '|' + wxString(PatternsInEitherCase(patterns));
  }
  return filter;
}

void ChooseSoundFont(wxDialog& dialog) {
  wxFileDialog chooser(&dialog, wxString(Tr("Select SoundFont file")), wxString(), wxString(),
                       Filter({{"SoundFont Files (*.sf2;*.sf3;*.sfz)", "*.sf2;*.sf3;*.sfz"},
                               {"All Files (*.*)", "*.*"}}),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  const wxString current = FieldText(dialog, IDC_OPT_SOUNDFONT);
  if (!current.empty()) chooser.SetPath(current);
  if (chooser.ShowModal() == wxID_OK) SetFieldText(dialog, IDC_OPT_SOUNDFONT, chooser.GetPath());
  if (wxTextCtrl* field = Field(dialog, IDC_OPT_SOUNDFONT)) field->SetFocus();
}

void PickImpulseResponse(wxDialog& dialog) {
  wxFileDialog chooser(&dialog, wxString(Tr("Select Impulse Response file")), wxString(), wxString(),
                       Filter({{"IR Files (*.wav;*.flac;*.ogg;*.mp3)", "*.wav;*.flac;*.ogg;*.mp3"},
                               {"WAV Files (*.wav)", "*.wav"},
                               {"FLAC Files (*.flac)", "*.flac"},
                               {"All Files (*.*)", "*.*"}}),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (!ConvolutionIR.empty()) chooser.SetPath(WxFromPath(ConvolutionIR));
  if (chooser.ShowModal() == wxID_OK) ChooseImpulseResponse(dialog, PathFromWx(chooser.GetPath()));
  if (wxWindow* button = dialog.FindWindow(IDC_OPT_IR_CHOOSE)) button->SetFocus();
}

// Written by the store's writer: a database another instance holds never holds up the dialog.
void ResetOrder() {
  RunStoreWrite(
      TaskToken(),
      [] {
        const bool radio = ResetRadioFavoriteOrder();
        const bool podcasts = ResetPodcastOrder();
        return radio && podcasts;
      },
      [](bool reset) {
        Speak(TrUtf8(reset ? "Order reset to alphabetical" : "Could not reset the order"), true);
      });
}

void ApplyLanguage(Options& o) {
  const std::string chosen = Selection(o.dialog, IDC_OPT_LANGUAGE) == 1 ? "fr" : "en";
  if (chosen == Language) return;
  Language = chosen;
  SetLanguage(Language.c_str());
  LoadToolkitTranslations();
  if (auto* main = dynamic_cast<MainWindow*>(g_mainWindow)) main->RenewMenuTexts();
  wxMessageBox(wxString(Tr("Language change will fully apply after restart.")), "Tallowbrook",
               wxOK | wxICON_INFORMATION, &o.dialog);
}

void FillLanguage(Options& o) {
  FillItems(o.dialog, IDC_OPT_LANGUAGE, {"English", "Fran\u00e7ais"}, Language == "fr" ? 1 : 0);
}

// Only a device the user chose: the system default, shown by its own name, is no change.
void ApplyDevice(Options& o) {
  const int device = Selection(o.dialog, IDC_OPT_DEVICE);
  if (device != o.openedDevice && device >= 0 && device < static_cast<int>(o.devices.size()) &&
      !SwitchDevice(o.devices[device])) {
    Speak(TrUtf8("Failed to switch audio device"), true);
  }
}

template <size_t N>
void FillChecks(wxDialog& d, const int (&ids)[N], const std::array<bool, N>& on) {
  for (size_t i = 0; i < N; ++i) SetChecked(d, ids[i], on[i]);
}

template <size_t N>
std::array<bool, N> ChecksOf(wxDialog& d, const int (&ids)[N]) {
  std::array<bool, N> on{};
  for (size_t i = 0; i < N; ++i) on[i] = Checked(d, ids[i]);
  return on;
}

void FillSeekUnits(Options& o) { FillChecks(o.dialog, kSeekUnitCheckIds, SeekUnitEnabled); }
void ApplySeekUnits(Options& o) { SetSeekUnitsEnabled(ChecksOf(o.dialog, kSeekUnitCheckIds)); }

void FillStreamParams(Options& o) {
  FillChecks(o.dialog, kStreamParamCheckIds, StreamParamInCycle);
}
void ApplyStreamParams(Options& o) {
  SetStreamParamsInCycle(ChecksOf(o.dialog, kStreamParamCheckIds));
}

void FillEffectGroups(Options& o) {
  for (int group = 1; group < kEffectGroupCount; ++group) {
    SetChecked(o.dialog, kEffectGroupChecks[group - 1], IsDspEffectEnabled(group));
  }
}
void ApplyEffectGroups(Options& o) {
  for (int group = 1; group < kEffectGroupCount; ++group) {
    SetDspEffectEnabled(group, Checked(o.dialog, kEffectGroupChecks[group - 1]));
  }
}

void FillFileTypes(Options& o) { SetChecked(o.dialog, IDC_OPT_FILE_TYPES, RegisterFileTypes); }

// The box's change registers or unregisters the file types in the background; a failure is shown,
// and the setting keeps what is really on the system.
void ApplyFileTypes(Options& o) {
  wxDialog& d = o.dialog;
  const bool fileTypes = Checked(d, IDC_OPT_FILE_TYPES);
  if (!g_fileTypes || fileTypes == RegisterFileTypes) return;
  // The answer comes after the dialog has closed: the setting is saved again once it changed.
  g_fileTypes(fileTypes, [fileTypes](bool held) {
    if (held) {
      RegisterFileTypes = fileTypes;
      SaveSettings();
      Speak(TrUtf8(fileTypes ? "File types registered" : "File types unregistered"), true);
      return;
    }
    wxMessageBox(wxString(Tr(fileTypes ? "The file types could not be registered."
                                        : "The file types could not be unregistered.")),
                 "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
  });
}

// Every control OK applies, in the order the values take effect; the number fields in tab order,
// so the first one out of its range is the first named.
const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = {
      Switch(IDC_OPT_REMEMBER_STATE, &RememberState),
      Switch(IDC_OPT_BRING_TO_FRONT, &BringToFront),
      Switch(IDC_OPT_LOAD_FOLDER, &LoadFolder),
      Switch(IDC_OPT_MINIMIZE_TO_TRAY, &MinimizeToTray),
      Switch(IDC_OPT_SHOW_TITLE, &ShowTitleInWindow, SetShowTitleInWindow),
      Switch(IDC_OPT_AUTO_ADVANCE, &AutoAdvance),
      Switch(IDC_OPT_PLAYLIST_FOLLOW, &PlaylistFollow),
      Switch(IDC_OPT_CHECK_UPDATES, &CheckForUpdates),
      Switch(IDC_OPT_MULTIPLE_INSTANCES, &AllowMultipleInstances),
      Switch(IDC_OPT_ORGANIZE_BY_FEED, &OrganizeByFeed),
      Switch(IDC_OPT_SPEAK_TRACK_CHANGE, &TrackChange),
      Switch(IDC_OPT_SPEAK_VOLUME, &SpeechVolume),
      Switch(IDC_OPT_SPEAK_EFFECT, &SpeechEffect),
      Switch(IDC_OPT_SPEAK_YT_HYBRID, &YTHybrid),
      Switch(IDC_OPT_CHAPTER_SEEK, &ChapterSeek),
      Switch(IDC_OPT_BATCH_DELAY, &DisableBatchDelay),
      Switch(IDC_OPT_CLEAR_CACHE_ON_EXIT, &ClearCacheOnExit),
      Switch(IDC_OPT_ANTI_ALIAS, &AntiAliasFilter),
      Switch(IDC_OPT_QUICK_ALGORITHM, &QuickAlgorithm),
      Switch(IDC_OPT_PREVENT_CLICK, &PreventClick),
      Switch(IDC_OPT_NONLINEAR, &NonlinearSpeedup),
      Switch(IDC_OPT_SINC, &SincInterp),
      Number(IDC_OPT_REWIND_ON_PAUSE, &RewindOnPauseMs),
      Number(IDC_OPT_EQ_BASS, &EQBassFreq, 20, 500),
      Number(IDC_OPT_EQ_MID, &EQMidFreq, 200, 5000),
      Number(IDC_OPT_EQ_TREBLE, &EQTrebleFreq, 2000, 20000),
      Number(IDC_OPT_CACHE_LIMIT, &CacheLimitMB),
      Number(IDC_OPT_SEQUENCE, &SequenceMs),
      Number(IDC_OPT_SEEK_WINDOW, &SeekWindowMs),
      Number(IDC_OPT_OVERLAP, &OverlapMs),
      Number(IDC_OPT_TONALITY, &TonalityLimit),
      Number(IDC_OPT_MAX_VOICES, &MaxVoices),
      PathField(IDC_OPT_DOWNLOADS_PATH, &DownloadsPath),
      Values(kVolumeSteps, &VolumeStep),
      Values(kRememberMinutes, &RememberPosMinutes),
      Group(FillDevices, ApplyDevice),
      Switch(IDC_OPT_ALLOW_AMPLIFY, &AllowAmplify, SetAllowAmplify),
      Group(FillSeekUnits, ApplySeekUnits),
      Group(FillFileTypes, ApplyFileTypes),
      Group(FillStreamParams, ApplyStreamParams),
      Items(IDC_OPT_RECORDING_FORMAT, &RecordingFormat,
            {"WAV (lossless)", "MP3", "OGG Vorbis", "FLAC (lossless)"}),
      Items(IDC_OPT_RATE_STEP, &RateStepMode, {"0.01x", "Semitone"}),
      Items(IDC_OPT_TEMPO_ALGORITHM, &TempoAlgorithm,
            {"SoundTouch - Fast, good for speech", "Speedy (Google) - Nonlinear speech speedup",
             "Spectral Stretch - High quality time/pitch"}),
      Items(IDC_OPT_INTERPOLATION, &SoundTouchAlgorithm, {"Linear", "Cubic", "Shannon"}),
      Items(IDC_OPT_SPECTRAL_PRESET, &SpectralPreset,
            {"Default (higher quality)", "Cheaper (lower CPU)"}),
      Items(IDC_OPT_REVERB, &ReverbAlgorithm,
            {"Off", "Freeverb (Musical)", "Decay-time reverb", "I3DL2 (Environmental)"},
            SetReverbAlgorithm),
      Group(FillEffectGroups, ApplyEffectGroups),
      Values(kBufferSizes, &BufferSize, SetBufferSize),
      Values(kUpdatePeriods, &UpdatePeriod, SetUpdatePeriod),
      Switch(IDC_OPT_LEGACY_VOLUME, &LegacyVolume, SetLegacyVolume),
      TextField(IDC_OPT_API_KEY, &ApiKey),
      PathField(IDC_OPT_RECORDING_PATH, &RecordingPath),
      TextField(IDC_OPT_RECORDING_TEMPLATE, &RecordingTemplate),
      Values(kBitrates, &RecordingBitrate),
      Values(kFilterLengths, &AAFilterLength),
      PathField(IDC_OPT_SOUNDFONT, &SoundFont),
      Group(FillLanguage, ApplyLanguage),
  };
  return controls;
}

void FillControls(Options& o) {
  // An empty recording folder becomes the one recordings go to, at once.
  if (RecordingPath.empty()) RecordingPath = RecordingFolder();
  for (const Control& control : Controls()) FillControl(o, control);
  List(o.dialog, IDC_OPT_RECORDING_BITRATE)->Enable(RecordingFormat == 1 || RecordingFormat == 2);
  SetFieldText(o.dialog, IDC_OPT_IR_FILE, FileNameOf(ConvolutionIR));
}

// OK: each value given to the owner of its setting, then the save.
void ApplyOptions(Options& o) {
  for (const Control& control : Controls()) ApplyControl(o, control);
  SaveSettings();
}

void BindControls(Options& o) {
  wxDialog& d = o.dialog;
  o.tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED,
               [&o](wxBookCtrlEvent& event) { ShowOptionsTab(o, event.GetSelection()); });
  TakeTabKeys(&d, o.tabs);
  List(d, IDC_OPT_RECORDING_FORMAT)->Bind(wxEVT_CHOICE, [&d](wxCommandEvent& event) {
    List(d, IDC_OPT_RECORDING_BITRATE)->Enable(event.GetSelection() == 1 || event.GetSelection() == 2);
  });
  const auto onButton = [&d](int id, std::function<void()> action) {
    d.Bind(wxEVT_BUTTON, [action = std::move(action)](wxCommandEvent&) { action(); }, WxIdOf(id));
  };
  onButton(IDC_OPT_RECORDING_BROWSE,
           [&d] { ChooseFolder(d, IDC_OPT_RECORDING_PATH, "Select recording output folder"); });
  onButton(IDC_OPT_DOWNLOADS_BROWSE,
           [&d] { ChooseFolder(d, IDC_OPT_DOWNLOADS_PATH, "Select downloads folder"); });
  onButton(IDC_OPT_SOUNDFONT_BROWSE, [&d] { ChooseSoundFont(d); });
  onButton(IDC_OPT_IR_CHOOSE, [&d] { PickImpulseResponse(d); });
  onButton(IDC_OPT_RESET_ORDER, ResetOrder);
  onButton(IDC_OPT_CLEAR_CACHE_NOW, [&d] {
    if (g_clearCache) g_clearCache(&d);
  });
  onButton(IDOK, [&o] {
    if (!NumbersAreValid(o, Controls())) return;
    ApplyOptions(o);
    o.dialog.EndModal(wxID_OK);
  });
}

// Parts of the dialog that another part of the program drives; without it they stay disabled.
void ConnectInstalledParts(Options& o) {
  wxDialog& d = o.dialog;
  if (g_hotkeyTab) {
    g_hotkeyTab(d);
  } else {
    for (int id : {IDC_OPT_HOTKEYS_ENABLED, IDC_OPT_HOTKEYS_LIST, IDC_OPT_HOTKEY_ADD,
                   IDC_OPT_HOTKEY_EDIT, IDC_OPT_HOTKEY_REMOVE}) {
      if (wxWindow* control = d.FindWindow(id)) control->Disable();
    }
  }
  if (!g_fileTypes) Check(d, IDC_OPT_FILE_TYPES)->Disable();
  if (!g_clearCache) d.FindWindow(IDC_OPT_CLEAR_CACHE_NOW)->Disable();
}

}  // namespace

void InstallOptionsHotkeyTab(std::function<void(wxDialog& dialog)> fill) { g_hotkeyTab = std::move(fill); }

void InstallFileTypeRegistration(FileTypeRegistration apply) {
  g_fileTypes = std::move(apply);
}

void InstallYoutubeCacheClearing(std::function<void(wxWindow* owner)> clear) {
  g_clearCache = std::move(clear);
}

bool ChooseImpulseResponse(wxDialog& dialog, const std::wstring& path) {
  const ImpulseLoad load = LoadImpulseResponse(path);
  if (load != ImpulseLoad::Loaded && load != ImpulseLoad::Reading) return false;
  ConvolutionIR = path;
  SetFieldText(dialog, IDC_OPT_IR_FILE, FileNameOf(path));
  return true;
}

bool BuildOptionsDialog(wxDialog* dialog, wxWindow* owner) {
  if (!BuildDialog(dialog, owner, kOptionsDialog)) return false;
  auto* tabs = DialogControl<wxNotebook>(dialog, IDC_OPTIONS_TABS);
  for (const char* name : kOptionsTabNames) AddTab(tabs, wxString(Tr(name)));
  // Thirteen tabs are wider than the dialog: the strip scrolls to the selected one.
  if (GTK_IS_NOTEBOOK(tabs->GetHandle())) gtk_notebook_set_scrollable(GTK_NOTEBOOK(tabs->GetHandle()), TRUE);
  // "..." says nothing to a screen reader.
  SetAccessibleName(dialog->FindWindow(IDC_OPT_IR_CHOOSE), wxString(Tr("Select Impulse Response file")));
  return true;
}

void ShowOptions() {
  Options o;
  if (!BuildOptionsDialog(&o.dialog, g_mainWindow)) return;
  o.tabs = DialogControl<wxNotebook>(&o.dialog, IDC_OPTIONS_TABS);
  FillControls(o);
  ConnectInstalledParts(o);
  BindControls(o);
  ShowOptionsTab(o, 0);
  o.tabs->SetFocus();
  o.dialog.ShowModal();
}
