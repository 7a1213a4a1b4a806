// Audio engine set-up, output devices and the add-on report.
#include "playback/audio_output.h"

#include <wx/menu.h>
#include <wx/window.h>

#include "app/accessible.h"
#include "app/held_message_boxes.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/audio/addons.h"
#include "platform/audio/engine.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/soundfont_load.h"
#include "playback/status_refresh.h"
#include "playback/tempo/tempo_processor.h"
#include "resources/command_ids.h"

using namespace tb::audio;

// Devices are numbered from 1 in the engine's list, as FindDeviceByName and BuildDeviceMenu count
// them.
int g_deviceIndex = -1;
// Filled only by LoadBassPlugins; both lists empty means the report has not been made yet.
std::vector<std::wstring> g_loadedPlugins;
std::vector<std::wstring> g_failedPlugins;

namespace {

// The output rate for every InitEngine call, at start-up and on each switch.
constexpr int kOutputRate = 44100;
constexpr int kNetBufferMs = 10000;
constexpr int kNetPrebufPercent = 50;

void ShowInitFailure() {
  ShowMessageBoxOrHold(wxString(Tr("Failed to initialize the audio engine.")), "Tallowbrook",
                       wxICON_ERROR);
}

// Names joined as "a, b, c", or "(none)" for an empty list.
std::wstring JoinOrNone(const std::vector<std::wstring>& names) {
  if (names.empty()) return L"(none)";
  std::wstring text;
  for (const std::wstring& name : names) text += (text.empty() ? L"" : L", ") + name;
  return text;
}

}  // namespace

void SetBufferSize(int ms) {
  BufferSize = ms;
  SetConfig(ConfigId::BufferMs, BufferSize);
}

void SetUpdatePeriod(int ms) {
  UpdatePeriod = ms;
  SetConfig(ConfigId::UpdatePeriodMs, UpdatePeriod);
}

bool InitAudio() {
  SetConfig(ConfigId::BufferMs, BufferSize);
  SetConfig(ConfigId::UpdatePeriodMs, UpdatePeriod);
  SetConfig(ConfigId::VolumeCurve, 1);
  g_deviceIndex = FindDeviceByName(DeviceName);
  // A failing saved device gets one retry on the default (-1); when the first try already used the
  // default, no second try is made.
  if (!InitEngine(g_deviceIndex, kOutputRate)) {
    if (g_deviceIndex == -1 || !InitEngine(-1, kOutputRate)) {
      ShowInitFailure();
      return false;
    }
    // The name is cleared to match the default device now in use.
    g_deviceIndex = -1;
    DeviceName.clear();
  }
  // These settings are set only once an engine is running.
  SetConfig(ConfigId::MidiVoices, MaxVoices);
  SetConfigText(ConfigTextId::NetAgent, kUserAgent);
  SetConfig(ConfigId::NetTimeoutMs, NetTimeout);
  SetConfig(ConfigId::NetBufferMs, kNetBufferMs);
  SetConfig(ConfigId::NetPrebufPercent, kNetPrebufPercent);
  return true;
}

int FindDeviceByName(const std::wstring& name) {
  if (name.empty()) return -1;
  DeviceInfo info;
  // The walk stops at the first number GetDeviceInfo rejects; disabled devices are skipped but
  // still counted, and only an exact name matches.
  for (int n = 1; GetDeviceInfo(n, &info); ++n) {
    if ((info.flags & kDeviceEnabled) && Utf8ToWide(info.name) == name) return n;
  }
  return -1;
}

std::wstring GetDeviceName(int device) {
  DeviceInfo info;
  if (device <= 0 || !GetDeviceInfo(device, &info)) return std::wstring();
  return Utf8ToWide(info.name);
}

std::wstring ShownDeviceName(const std::string& name) {
  if (name == "System audio output device") return Tr("System audio output device");
  return Utf8ToWide(name);
}

void LoadBassPlugins() {
  g_loadedPlugins.clear();
  g_failedPlugins.clear();
  for (const AddonStatus& addon : ProbeAddons()) {
    (addon.available ? g_loadedPlugins : g_failedPlugins).push_back(Utf8ToWide(addon.name));
  }
}

std::wstring GetPluginReport() {
  // The first request probes the add-ons; while the probe finds none at all, each request probes
  // again.
  if (g_loadedPlugins.empty() && g_failedPlugins.empty()) LoadBassPlugins();
  return L"Loaded: " + JoinOrNone(g_loadedPlugins) + L"\nFailed: " + JoinOrNone(g_failedPlugins);
}

bool SwitchDevice(int device) {
  // Whether it played is read before anything is closed.
  const bool wasPlaying = PlayStream() != 0 && GetActiveState(PlayStream()) == ActiveState::Playing;
  double position = 0;
  std::wstring path;
  if (PlayStream() != 0) {
    TempoProcessor* processor = GetTempoProcessor();
    // The position is kept only when the tempo processor is ready; otherwise playback resumes from
    // 0.
    if (processor->IsReady()) position = processor->GetPosition();
    if (CurrentItem()) {
      path = *CurrentItem();
    }
    // The current stream is closed before FreeEngine frees the engine it plays on.
    CloseCurrentAudio();
  }
  FreeEngine();
  // On failure the default device is tried; false comes only when neither opens, and then nothing
  // is reopened.
  const bool switched = InitEngine(device, kOutputRate);
  if (switched) {
    g_deviceIndex = device;
    DeviceName = GetDeviceName(device);
  } else if (device != -1 && InitEngine(-1, kOutputRate)) {
    g_deviceIndex = -1;  // the default device, so what played plays on
    DeviceName.clear();
  } else {
    return false;
  }
  if (!path.empty()) {
    // Reopening is asynchronous; the callback restores the saved position and pause state once the
    // item has opened, and does nothing if it did not.
    OpenItem(path, [position, wasPlaying](bool opened) {
      if (!opened || PlayStream() == 0) return;
      TempoProcessor* processor = GetTempoProcessor();
      if (processor->IsReady()) processor->Seek(position);
      if (!wasPlaying) Pause(PlayStream());
    });
  }
  UpdateWindowTitle();
  UpdateStatusBar();
  // False when only the fallback to the default opened, even though playback goes on there.
  return switched;
}

void SelectDevice(int device) {
  if (device <= 0) return;
  const std::wstring name = GetDeviceName(device);
  // After a fallback SwitchDevice returns false, so g_deviceIndex stays -1 and the failure is
  // spoken; on success the settings are saved with the new name.
  if (SwitchDevice(device)) {
    g_deviceIndex = device;
    DeviceName = name;
    SaveSettings();
    Speak(TrUtf8("Switched to ") + WideToUtf8(ShownDeviceName(WideToUtf8(name))), true);
  } else {
    Speak(TrUtf8("Failed to switch audio device"), true);
  }
}

void BuildDeviceMenu(wxMenu& menu) {
  DeviceInfo info;
  for (int n = 1; GetDeviceInfo(n, &info); ++n) {
    if (!(info.flags & kDeviceEnabled)) continue;
    wxMenuItem* item = menu.AppendCheckItem(kDeviceMenuItemFirst + n, wxString(ShownDeviceName(info.name)));
    // Checks the current device, or, while on the default (-1), the device the engine flags as
    // default.
    item->Check(n == g_deviceIndex || (g_deviceIndex == -1 && (info.flags & kDeviceDefault)));
  }
}

void ShowDeviceMenu(wxWindow* owner) {
  wxMenu menu;
  BuildDeviceMenu(menu);
  if (menu.GetMenuItemCount() == 0) {
    Speak(TrUtf8("No audio devices found"), true);
    return;
  }
  if (!owner) return;
  SetMenuAccessibleName(menu, wxString(Tr("Audio devices")));
  // The popup needs a shown owner, so a hidden owner is shown for it and hidden again after.
  const bool hidden = !owner->IsShown();
  if (hidden) owner->Show();
  const int chosen = owner->GetPopupMenuSelectionFromUser(menu);
  if (hidden) owner->Hide();
  // Only ids within 100 of kDeviceMenuItemFirst count: 25003 selects device 3, and a dismissed
  // menu selects nothing.
  if (chosen >= kDeviceMenuItemFirst && chosen < kDeviceMenuItemFirst + 100) {
    SelectDevice(chosen - kDeviceMenuItemFirst);
  }
}

void ShutdownAudio(bool processEnding) {
  ShutdownConnections();
  ShutdownSoundFontLoad();
  CloseCurrentAudio();
  // At a process end the engine is freed by FreeEngineAtProcessEnd rather than FreeEngine.
  if (processEnding) {
    FreeEngineAtProcessEnd();
  } else {
    FreeEngine();
  }
}
