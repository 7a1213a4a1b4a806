// Saved state: the resume rule shared by reading and storing positions, the [State] and
// [Playlist] sections of the settings file, and the recent files with their submenu.
#include "app/shell/saved_state.h"

#include <locale.h>
#include <stdlib.h>
#include <wx/menu.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#include "app/settings.h"
#include "app/text_utils.h"
#include "library/database.h"
#include "platform/audio/engine.h"
#include "platform/ini/ini.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/scan_worker.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/transport.h"
#include "resources/command_ids.h"

namespace audio = tb::audio;

namespace {

constexpr size_t kMaxRecentFiles = 10;

// The processor of the playing item when resume positions apply to it, else null.
TempoProcessor* ResumableProcessor() {
  if (RememberPosMinutes == 0 || g_playStream == 0) return nullptr;
  TempoProcessor* processor = g_tempoProcessor;
  if (processor == nullptr || !processor->IsReady()) return nullptr;
  return processor->GetLength() >= RememberPosMinutes * 60.0 ? processor : nullptr;
}

std::string SettingsPath() { return WideToPath(g_iniPath.empty() ? GetIniPath() : g_iniPath); }

std::string FormatInt(int value) {
  char buffer[16];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string FormatSeconds(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// A real as strtod reads it in the "C" locale; NaN and infinite values read as 0.
double ParseSeconds(const std::string& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const double value = strtod_l(text.c_str(), nullptr, c);
  return std::isfinite(value) ? value : 0.0;
}

std::string TrackKey(int i) { return "Track" + FormatInt(i); }

// No more items can be listed than the file has lines, whatever its TrackCount says.
int BoundedTrackCount(const IniFile& ini) {
  const int count = ini.GetInt("State", "TrackCount", 0);
  return static_cast<int>(std::min<long long>(count, static_cast<long long>(ini.LineCount())));
}

// True when the open started the item from a resume position stored after `savedAt`.
bool StartedFromNewerResumePosition(const std::wstring& item, int64_t savedAt) {
  return ResumableProcessor() != nullptr && GetFilePositionTime(item) > savedAt;
}

// Plays the restored current item and seeks to where it stood when the playlist was saved.
void OpenRestoredItem(double position, int64_t savedAt) {
  const std::wstring item = *CurrentItem();
  OpenItem(item, [item, position, savedAt](bool opened) {
    if (!opened || g_isLiveStream || position <= 0) return;
    if (!StartedFromNewerResumePosition(item, savedAt)) SeekTo(position);
  });
}

// A menu label shows '&' only doubled; a tab would start an accelerator text.
wxString MenuLabelText(const std::wstring& name) {
  wxString text(ShownText(name));
  text.Replace("&", "&&");
  text.Replace("\t", " ");
  return text;
}

wxMenu* RecentFilesSubmenu(wxMenuBar* menuBar) {
  if (menuBar == nullptr || menuBar->GetMenuCount() == 0) return nullptr;
  wxMenu* file = menuBar->GetMenu(0);
  if (file == nullptr) return nullptr;
  for (wxMenuItem* item : file->GetMenuItems()) {
    if (item->IsSubMenu()) return item->GetSubMenu();
  }
  return nullptr;
}

}  // namespace

double GetResumePosition(const std::wstring& path) {
  TempoProcessor* processor = ResumableProcessor();
  if (processor == nullptr) return 0;
  const double position = GetFilePosition(path);
  return std::isfinite(position) && position > 0 && position < processor->GetLength() ? position
                                                                                      : 0;
}

void SaveResumePosition(const std::wstring& path) {
  if (TempoProcessor* processor = ResumableProcessor()) {
    SaveFilePosition(path, processor->GetPosition());
  }
}

void SaveResumePositionInBackground(const std::wstring& path) {
  if (TempoProcessor* processor = ResumableProcessor()) {
    SaveFilePositionInBackground(path, processor->GetPosition());
  }
}

void KeepResumePositionFresh(long long nowMs) {
  static long long lastKeptMs = nowMs;
  const bool playing = g_playStream != 0 &&
                       audio::GetActiveState(g_playStream) == audio::ActiveState::Playing;
  if (!playing || !CurrentItem()) {
    lastKeptMs = nowMs;  // a pause or a stop has saved; the period starts when it plays again
    return;
  }
  if (nowMs - lastKeptMs < kResumeSavePeriodMs) return;
  lastKeptMs = nowMs;
  SaveResumePositionInBackground(*CurrentItem());
}

std::function<void(IniFile&)> SessionStateChange() {
  std::vector<std::pair<std::string, std::string>> tracks;
  if (RememberState) {
    tracks.reserve(PlaylistItems().size());
    for (size_t i = 0; i < PlaylistItems().size(); ++i) {
      tracks.emplace_back(TrackKey(static_cast<int>(i)), WideToPath(PlaylistItems()[i]));
    }
  }
  const bool current = RememberState && CurrentItem();
  std::vector<std::pair<std::string, std::string>> state = {
      {"TrackCount", RememberState ? FormatInt(static_cast<int>(PlaylistItems().size())) : "0"},
      {"CurrentTrack", RememberState ? FormatInt(CurrentIndex()) : "0"},
      {"LastFile", current ? WideToPath(*CurrentItem()) : ""},
      {"LastPosition", current ? FormatSeconds(GetPlaybackPosition()) : "0"},
      {"LastPositionTime",
       current ? std::to_string(static_cast<long long>(std::time(nullptr))) : "0"},
  };
  return [tracks = std::move(tracks), state = std::move(state)](IniFile& ini) {
    ini.ReplaceSection("Playlist", tracks);
    for (const auto& [key, value] : state) ini.SetString("State", key, value);
  };
}

void SaveSessionState() { UpdateIniFile(SettingsPath(), SessionStateChange()); }

void SaveSessionStateInBackground() {
  UpdateIniFileInBackground(SettingsPath(), SessionStateChange());
}

SavedSession ReadSavedSession(const IniFile& ini) {
  SavedSession saved;
  const int count = BoundedTrackCount(ini);
  for (int i = 0; i < count; ++i) {
    std::wstring item = PathToWide(ini.GetString("Playlist", TrackKey(i), ""));
    if (!item.empty()) saved.items.push_back(std::move(item));
  }
  saved.position = ParseSeconds(ini.GetString("State", "LastPosition", "0"));
  saved.positionTime = std::strtoll(ini.GetString("State", "LastPositionTime", "0").c_str(),
                                    nullptr, 10);
  if (!saved.items.empty()) {
    const int current = ini.GetInt("State", "CurrentTrack", 0);
    saved.current = current < 0 || current >= static_cast<int>(saved.items.size()) ? 0 : current;
    return saved;
  }
  std::wstring last = PathToWide(ini.GetString("State", "LastFile", ""));
  if (!last.empty()) saved.items.push_back(std::move(last));
  return saved;
}

std::wstring SavedCurrentItem(const IniFile& ini) {
  const int count = BoundedTrackCount(ini);
  if (count <= 0) return PathToWide(ini.GetString("State", "LastFile", ""));
  const int current = ini.GetInt("State", "CurrentTrack", 0);
  return PathToWide(ini.GetString("Playlist", TrackKey(current < 0 || current >= count ? 0 : current), ""));
}

void LoadSessionState() {
  if (!RememberState) return;
  auto where = std::make_shared<SavedSession>();  // the position and its time
  const std::string path = SettingsPath();
  RunScan(
      [path, read = std::shared_ptr<IniFile>(TakeStartupReading(path)), where] {
        IniFile fresh;
        if (!read) {
          WaitForIniUpdates();
          fresh.Load(path);
        }
        SavedSession saved = ReadSavedSession(read ? *read : fresh);
        where->position = saved.position;
        where->positionTime = saved.positionTime;
        return ScanResult{std::move(saved.items), saved.current};
      },
      [where](ScanResult saved) {
        // What the user opened while the file was read comes first.
        if (!PlaylistItems().empty() || saved.items.empty()) return;
        ReplacePlaylist(std::move(saved.items), saved.start);
        OpenRestoredItem(where->position, where->positionTime);
      });
}

void AddRecentFile(const std::wstring& path) {
  if (path.empty() || (path.size() > 2 && path.find(L"://") != std::wstring::npos)) return;
  // Local file names are case-sensitive: only the same text is the same file.
  const auto same = std::find(g_recentFiles.begin(), g_recentFiles.end(), path);
  if (same != g_recentFiles.end()) g_recentFiles.erase(same);
  g_recentFiles.insert(g_recentFiles.begin(), path);
  if (g_recentFiles.size() > kMaxRecentFiles) g_recentFiles.resize(kMaxRecentFiles);
}

void UpdateRecentFilesMenu(wxMenuBar* menuBar) {
  wxMenu* recent = RecentFilesSubmenu(menuBar);
  if (recent == nullptr) return;
  while (recent->GetMenuItemCount() > 0) recent->Destroy(recent->FindItemByPosition(0));
  if (g_recentFiles.empty()) {
    recent->Append(wxID_ANY, "(Empty)")->Enable(false);  // never translated
    return;
  }
  for (size_t i = 0; i < g_recentFiles.size() && i < kMaxRecentFiles; ++i) {
    const wxString label = wxString::Format("&%d ", static_cast<int>((i + 1) % 10)) +
                           MenuLabelText(FileNameFromPath(g_recentFiles[i]));
    recent->Append(IDM_RECENT_FIRST + static_cast<int>(i), label);
  }
}
