// Saved state: the resume rule shared by reading and storing positions, the [State] section of
// the settings file with the playlist file beside it, and the recent files with their submenu.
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
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/settings.h"
#include "app/text_utils.h"
#include "library/store/database.h"
#include "platform/audio/engine.h"
#include "platform/files/file_writer.h"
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
  if (RememberPosMinutes == 0 || PlayStream() == 0) return nullptr;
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

// No more items can be listed than the file of the list has lines, whatever TrackCount says.
int BoundedTrackCount(const IniFile& ini) {
  const int count = ini.GetInt("State", "TrackCount", 0);
  return static_cast<int>(std::min<long long>(count, static_cast<long long>(ini.LineCount())));
}

// The non-empty keys Track0 to Track<count - 1> of `list`.
ItemList ListedItems(const IniFile& list, int count) {
  ItemList items;
  for (int i = 0; i < count; ++i) {
    std::wstring item = PathToWide(list.GetString("Playlist", TrackKey(i), ""));
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// The number of a key TrackKey wrote (its name in any case), or -1.
long long TrackNumber(std::string_view name) {
  constexpr std::string_view kTrack = "track";
  if (name.size() <= kTrack.size() || name.size() > kTrack.size() + 10) return -1;
  for (size_t i = 0; i < kTrack.size(); ++i) {
    if ((name[i] | 0x20) != kTrack[i]) return -1;
  }
  const std::string_view digits = name.substr(kTrack.size());
  if (digits.front() < '0' || digits.front() > '9' || (digits.size() > 1 && digits.front() == '0')) {
    return -1;
  }
  long long number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() ? number : -1;
}

// What ListedItems finds in the playlist file's text, looking up Track0 to Track<lines - 1>,
// read through once: the parsed and indexed file would cost several times as long on a list of a
// hundred thousand items, all before the restored item can open.
ItemList ListedItemsOfText(std::string_view text) {
  const size_t count = std::min<size_t>(IniLineCount(text), INT_MAX);
  std::vector<std::string_view> values(count);
  std::vector<bool> found(count);
  ForEachIniKey(text, "Playlist", [&](std::string_view name, std::string_view value) {
    const long long number = TrackNumber(name);
    if (number < 0 || static_cast<size_t>(number) >= count) return;
    const auto at = static_cast<size_t>(number);
    if (found[at]) return;  // the first key of a name wins
    found[at] = true;
    values[at] = value;
  });
  ItemList items;
  items.reserve(count);
  for (const std::string_view value : values) {
    if (!value.empty()) items.push_back(PathToWide(value));
  }
  return items;
}

// The list a save leaves in the playlist file, as it stood after a change of the playlist
// (PlaylistChanges), or kNoItems.
struct ListedState {
  std::string path;
  unsigned long changes = 0;
  bool operator==(const ListedState&) const = default;
};
constexpr unsigned long kNoItems = ULONG_MAX;  // RememberState off: the file lists nothing

// What the playlist file holds, when this run knows it: noted by the restore (UI thread) and by
// each save that wrote the file (INI worker).
std::mutex g_playlistFileLock;
std::optional<ListedState> g_playlistFileHolds;

void NotePlaylistFileHolds(const ListedState& listed) {
  std::lock_guard hold(g_playlistFileLock);
  g_playlistFileHolds = listed;
}

bool PlaylistFileHolds(const ListedState& listed) {
  std::lock_guard hold(g_playlistFileLock);
  return g_playlistFileHolds == listed;
}

ListedState ListToSave() {
  return {SavedPlaylistPath(), RememberState ? PlaylistChanges() : kNoItems};
}

std::vector<std::pair<std::string, std::string>> TrackPairs(const ItemList& items) {
  std::vector<std::pair<std::string, std::string>> tracks;
  tracks.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    tracks.emplace_back(TrackKey(static_cast<int>(i)), WideToPath(items[i]));
  }
  return tracks;
}

// Writes `items` as the whole playlist file (temporary file, then rename); false, the old file
// whole, when it cannot.
bool SavePlaylistFile(const ListedState& listed, const ItemList& items) {
  constexpr size_t kBytesPerItem = 96;  // a key, a path of a usual length in UTF-8, a line break
  IniSectionText file("Playlist", items.size() * kBytesPerItem);
  for (size_t i = 0; i < items.size(); ++i) {
    file.Add(TrackKey(static_cast<int>(i)), WideToPath(items[i]));
  }
  if (!tb::files::SaveWholeFile(listed.path, file.Text(), 0600)) return false;
  NotePlaylistFileHolds(listed);
  return true;
}

// The saved current item and position belong to LastFile. When a killed save paired them with a
// newer list, the restore goes to that file in the list, or, when the list no longer holds it,
// keeps the index but not a position that was another file's.
void FollowLastFile(SavedSession& saved, const std::wstring& last) {
  const auto found = std::find(saved.items.begin(), saved.items.end(), last);
  if (found != saved.items.end()) {
    saved.current = static_cast<int>(found - saved.items.begin());
  } else {
    saved.position = 0;
    saved.positionTime = 0;
  }
}

// When the position found by the last look-up (LookUpResumePosition) was stored, for its item.
struct LastLookUp {
  std::wstring item;
  int64_t storedAt = 0;
};
LastLookUp g_lastLookUp;

// True when the open started the item from a resume position stored after `savedAt`: the item
// opens once its look-up has answered.
bool StartedFromNewerResumePosition(const std::wstring& item, int64_t savedAt) {
  return ResumableProcessor() != nullptr && g_lastLookUp.item == item &&
         g_lastLookUp.storedAt > savedAt;
}

// The restored item's saved place while its open is under way (its resume look-up, its SoundFont,
// its connection): a session that ends before the open has sought there saves that place again,
// not the start of an item that is not open yet.
struct RestoringPlace {
  std::wstring item;
  double position = 0;
  int64_t savedAt = 0;
};
std::optional<RestoringPlace> g_restoringPlace;

const RestoringPlace* PlaceStillRestoring() {
  const bool nothingOpen = PlayStream() == 0 && !IsVideoMode();
  const bool sameItem =
      g_restoringPlace && CurrentItem() && *CurrentItem() == g_restoringPlace->item;
  return nothingOpen && sameItem ? &*g_restoringPlace : nullptr;
}

// Plays the restored current item and seeks to where it stood when the playlist was saved.
void OpenRestoredItem(double position, int64_t savedAt) {
  const std::wstring item = *CurrentItem();
  g_restoringPlace = RestoringPlace{item, position, savedAt};
  OpenItem(item, [item, position, savedAt](bool opened) {
    g_restoringPlace.reset();
    if (!opened || IsLiveStream() || position <= 0) return;
    if (!StartedFromNewerResumePosition(item, savedAt)) SeekTo(position);
  });
}

// The restore's reading of the files, started before the window is made, and what it found;
// restored once it is read and the window asked for it.
struct SessionReading {
  SavedSession saved;
  std::string listPath;
  bool read = false;
  bool wanted = false;
};
std::shared_ptr<SessionReading> g_restoreReading;  // started, not yet asked for

void RestoreSession(SessionReading& reading) {
  SavedSession& saved = reading.saved;
  // What the user opened while the file was read comes first.
  if (!PlaylistItems().empty() || saved.items.empty()) return;
  ReplacePlaylist(std::move(saved.items), saved.current);
  if (saved.fromPlaylistFile) NotePlaylistFileHolds({reading.listPath, PlaylistChanges()});
  OpenRestoredItem(saved.position, saved.positionTime);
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

bool LookUpResumePosition(const std::wstring& path, std::function<void(KeptPosition)> answer) {
  if (RememberPosMinutes == 0) return false;
  return FindStoredPositionInBackground(
      path, [path, answer = std::move(answer)](StoredPosition stored) {
        g_lastLookUp = {path, stored.storedAt};
        answer({stored.position, stored.storedAt});
      });
}

double GetResumePosition(const KeptPosition& kept) {
  TempoProcessor* processor = ResumableProcessor();
  if (processor == nullptr) return 0;
  const double position = kept.seconds;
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
  const bool playing = PlayStream() != 0 &&
                       audio::GetActiveState(PlayStream()) == audio::ActiveState::Playing;
  if (!playing || !CurrentItem()) {
    lastKeptMs = nowMs;  // a pause or a stop has saved; the period starts when it plays again
    return;
  }
  if (nowMs - lastKeptMs < kResumeSavePeriodMs) return;
  lastKeptMs = nowMs;
  SaveResumePositionInBackground(*CurrentItem());
}

std::string SavedPlaylistPath() {
  std::string path = SettingsPath();
  constexpr std::string_view kIni = ".ini";
  if (path.ends_with(kIni)) path.resize(path.size() - kIni.size());
  return path + ".playlist.ini";
}

std::function<void(IniFile&)> SessionStateChange() {
  const ListedState listed = ListToSave();
  std::optional<ItemList> items;  // to write, when the playlist file does not hold them yet
  if (!PlaylistFileHolds(listed)) items = RememberState ? PlaylistItems() : ItemList();
  const bool current = RememberState && CurrentItem();
  const RestoringPlace* restoring = current ? PlaceStillRestoring() : nullptr;
  const double position = restoring ? restoring->position : GetPlaybackPosition();
  const long long positionTime = restoring ? restoring->savedAt : std::time(nullptr);
  std::vector<std::pair<std::string, std::string>> state = {
      {"TrackCount", RememberState ? FormatInt(static_cast<int>(PlaylistItems().size())) : "0"},
      {"CurrentTrack", RememberState ? FormatInt(CurrentIndex()) : "0"},
      {"LastFile", current ? WideToPath(*CurrentItem()) : ""},
      {"LastPosition", current ? FormatSeconds(position) : "0"},
      {"LastPositionTime", current ? std::to_string(positionTime) : "0"},
  };
  return [listed, items = std::move(items), state = std::move(state)](IniFile& settings) {
    // The items reach their own file before the settings file lets go of any it held.
    if (!items || SavePlaylistFile(listed, *items)) {
      settings.RemoveSection("Playlist");
    } else {
      settings.ReplaceSection("Playlist", TrackPairs(*items));
    }
    for (const auto& [key, value] : state) settings.SetString("State", key, value);
  };
}

void SaveSessionState() { NoteSettingsSave(UpdateIniFile(SettingsPath(), SessionStateChange())); }

void SaveSessionStateInBackground() {
  UpdateIniFileInBackground(SettingsPath(), SessionStateChange(), NoteSettingsSave);
}

void SavePlaylistInBackground() {
  const ListedState listed = ListToSave();
  if (!RememberState || PlaylistFileHolds(listed)) return;
  UpdateIniFileInBackground(
      SettingsPath(),
      [listed, items = PlaylistItems()](IniFile& settings) {
        // Items an older run left in the settings file would be read before the newer file.
        if (SavePlaylistFile(listed, items)) settings.RemoveSection("Playlist");
      },
      NoteSettingsSave);
}

SavedSession ReadSavedSession(const IniFile& state, std::string_view list) {
  SavedSession saved;
  // Items still in the settings file were saved there by an older run, or by a save that could
  // not write the playlist file: newer than the playlist file either way.
  saved.items = ListedItems(state, BoundedTrackCount(state));
  if (saved.items.empty()) {
    // The playlist file holds the whole list: a save killed after writing it and before the
    // settings file leaves the older TrackCount there, which must not cut the newer list.
    saved.items = ListedItemsOfText(list);
    saved.fromPlaylistFile = true;
  }
  saved.position = ParseSeconds(state.GetString("State", "LastPosition", "0"));
  saved.positionTime = std::strtoll(state.GetString("State", "LastPositionTime", "0").c_str(),
                                    nullptr, 10);
  std::wstring last = PathToWide(state.GetString("State", "LastFile", ""));
  if (!saved.items.empty()) {
    const int current = state.GetInt("State", "CurrentTrack", 0);
    saved.current = current < 0 || current >= static_cast<int>(saved.items.size()) ? 0 : current;
    if (!last.empty() && saved.items[static_cast<size_t>(saved.current)] != last) {
      FollowLastFile(saved, last);
    }
    return saved;
  }
  saved.fromPlaylistFile = false;
  if (!last.empty()) saved.items.push_back(std::move(last));
  return saved;
}

std::wstring SavedCurrentItem(const IniFile& ini) {
  // LastFile names the current item; a settings file of older runs lists the items too.
  const int count = BoundedTrackCount(ini);
  const int current = ini.GetInt("State", "CurrentTrack", 0);
  std::wstring listed =
      count <= 0 ? std::wstring()
                 : PathToWide(ini.GetString(
                       "Playlist", TrackKey(current < 0 || current >= count ? 0 : current), ""));
  return listed.empty() ? PathToWide(ini.GetString("State", "LastFile", "")) : listed;
}

void StartReadingSessionState() {
  tb::files::RemoveAbandonedSaveFiles(SavedPlaylistPath());
  if (!RememberState) return;
  auto reading = std::make_shared<SessionReading>();
  g_restoreReading = reading;
  const std::string path = SettingsPath();
  const std::string listPath = SavedPlaylistPath();
  RunScan(
      [path, listPath, read = std::shared_ptr<IniFile>(TakeStartupReading(path)), reading] {
        WaitForIniUpdates();
        IniFile fresh;
        if (!read) fresh.Load(path);
        std::string list;
        ReadIniText(listPath, list);
        reading->saved = ReadSavedSession(read ? *read : fresh, list);
        reading->listPath = listPath;
        return ScanResult{};
      },
      [reading](ScanResult) {
        reading->read = true;
        if (reading->wanted) RestoreSession(*reading);
      });
}

void LoadSessionState() {
  if (g_restoreReading) {
    TakeStartupReading(SettingsPath());  // read already, by the reading started before it
  } else {
    StartReadingSessionState();
  }
  const std::shared_ptr<SessionReading> reading = std::exchange(g_restoreReading, nullptr);
  if (!reading) return;
  reading->wanted = true;
  if (reading->read) RestoreSession(*reading);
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
