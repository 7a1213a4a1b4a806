#pragma once
// What playback tells the program around it, and what it asks of it: the program installs these
// functions at start (the main window's layer decides what an item's end means, keeps the resume
// positions, the recent files and the song history). Until one is installed its call does
// nothing and its question answers "nothing kept", which is what playback used alone needs.
// UI thread.
#include <cstdint>
#include <functional>
#include <string>

// Where an item was left, as kept for it.
struct KeptPosition {
  double seconds = 0;    // 0 when none is kept
  int64_t storedAt = 0;  // when it was kept, in seconds since 1970; 0 when none is
};

struct PlaybackHooks {
  // The current item played to its end (`param` 1: open the next one but leave it paused).
  std::function<void(long param)> itemEnded;
  // The current item could not be played: move on past it.
  std::function<void()> itemFailed;
  // The main window's status bar and title (status_refresh.h).
  std::function<void()> refreshStatusBar;
  std::function<void()> refreshWindowTitle;
  // Looks up, off the UI thread, what is kept of where `path` was left, for an open about to
  // start; `answer` gets it on the UI thread. False, and no answer, when nothing is kept for any
  // item: the item opens at once from its start.
  std::function<bool(const std::wstring& path, std::function<void(KeptPosition)> answer)>
      findResumePosition;
  // Seconds to start the item just opened at, of what was `kept` for it; 0 for its start.
  std::function<double(const KeptPosition& kept)> resumePosition;
  // `path` is left where it stands now: its position is kept, off the UI thread. A look-up of
  // what is kept for it asked for after this finds that position.
  std::function<void(const std::wstring& path)> keepResumePosition;
  // `path` was opened from the playlist.
  std::function<void(const std::wstring& path)> itemOpened;
  // A stream sent a new title.
  std::function<void(const std::wstring& title)> streamTitleHeard;
};

void InstallPlaybackHooks(PlaybackHooks hooks);

void ReportItemEnded(long param);
void ReportItemFailed();
bool FindResumePosition(const std::wstring& path, std::function<void(KeptPosition)> answer);
double ResumePositionOf(const KeptPosition& kept);
void KeepResumePosition(const std::wstring& path);
void ReportItemOpened(const std::wstring& path);
void ReportStreamTitle(const std::wstring& title);
