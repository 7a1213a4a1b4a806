#pragma once
// State that survives a run: resume positions of long items (in the database), the last
// playlist with its current item and position, and the ten most recently opened local files with
// their File menu entries. UI thread.
//
// The last playlist: its count, current item and position are the [State] section of the
// settings file; its items are the [Playlist] section (Track0, Track1, ...) of a file of their
// own beside it (SavedPlaylistPath), which a save writes only when the list changed, so a long
// list costs a save nothing while it stays as it was. A settings file of older runs may still
// hold the [Playlist] section itself: it is read from there, and the first save moves it into
// the playlist file and only then takes it out of the settings file. A playlist file that cannot
// be written leaves the items in the settings file, where the next start finds them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/playback_hooks.h"

class IniFile;
class wxMenuBar;

// Looks up where `path`, about to be opened, was left (its stored position and when it was
// stored), on a worker with a connection of its own; `answer` gets it on the UI thread. False,
// with nothing asked, when resume positions are off (RememberPosMinutes) or the database is
// closed.
bool LookUpResumePosition(const std::wstring& path, std::function<void(KeptPosition)> answer);

// Seconds to start the item just opened at, of what was `kept` for it: the stored position when
// resume positions are on, the item is at least that long and the position lies inside it;
// else 0. Called once the play stream exists.
double GetResumePosition(const KeptPosition& kept);

// Stores the present position of the item playing under the same rule (also 0 or the very end):
// at the program's end.
void SaveResumePosition(const std::wstring& path);

// The same on the database's worker, so a slow or busy database file never holds up the UI:
// for the saves while the program runs on (leaving an item, pause, stop, and the regular saves
// below).
void SaveResumePositionInBackground(const std::wstring& path);

// Called often while the program runs (the status timer, with a steady clock in ms): while an
// item plays, its resume position is stored at least every kResumeSavePeriodMs, so a kill or a
// power cut loses no more of it.
inline constexpr long long kResumeSavePeriodMs = 30000;
void KeepResumePositionFresh(long long nowMs);

// Writes the playlist, its current item and position with the time it was saved (with
// RememberState on; empty values with it off) through temporary files.
void SaveSessionState();

// The file beside the settings file that holds the items of the last playlist.
std::string SavedPlaylistPath();

// The same with the values taken now, written on the INI worker (WaitForIniUpdates waits for it).
void SaveSessionStateInBackground();

// With RememberState on, writes the playlist file on the INI worker when it does not hold the
// playlist yet, so the end of the session (which a log-out gives only moments) finds the list
// saved already and writes only the small settings file.
void SavePlaylistInBackground();

// The change of the settings file SaveSessionState makes, with the values taken now, for a save
// made together with others (SaveSettings).
std::function<void(IniFile&)> SessionStateChange();

// With RememberState on, restores the saved playlist and plays its current item from where it
// stood, unless something else was opened by then. The list is read on the scan worker, after
// the scans given before, so a long list never holds up the window; the settings file is taken
// as the start read it when it can be (TakeStartupReading), so a long list in a settings file of
// older runs is read from disk once. Counts and positions read from the file are bounded by what
// the file really holds. Of the position saved with the playlist and the item's resume position,
// the one stored last wins: a run that was killed kept the resume position while it played,
// after the playlist was last saved.
void LoadSessionState();

// Starts the reading LoadSessionState restores from, for a start that gives nothing to play: run
// before the toolkit starts, a long list is read while the window is made, and the restored
// item opens as soon as the window asks for it, as a one-item list's does.
void StartReadingSessionState();

// The reading part of LoadSessionState, from the [State] section of the settings file `state`
// and the [Playlist] section there (older runs) or in `list`, the playlist file's text:
// the items (none when there is nothing to open), the current one, its position and when that
// was saved. Any thread.
struct SavedSession {
  std::vector<std::wstring> items;
  int current = 0;
  double position = 0;
  int64_t positionTime = 0;  // seconds since 1970; 0 when unknown
  bool fromPlaylistFile = false;  // the items are those of the playlist file
};
SavedSession ReadSavedSession(const IniFile& state, std::string_view list);

// The item a restored session opens first, read from the settings file `ini` without reading the
// list; empty when there is none.
std::wstring SavedCurrentItem(const IniFile& ini);

// Puts a local file at the front of the recent files (once; at most 10). URLs are never kept.
void AddRecentFile(const std::wstring& path);

// Rebuilds the "Recent Files" submenu of the File menu from the recent files.
void UpdateRecentFilesMenu(wxMenuBar* menuBar);
