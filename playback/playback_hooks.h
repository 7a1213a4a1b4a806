#pragma once
// What playback tells the program around it, and what it asks of it: the program installs these
// functions at start (the main window's layer decides what an item's end means, keeps the resume
// positions, the recent files and the song history). Until one is installed its call does
// nothing and its question answers "nothing kept", which is what playback used alone needs.
// UI thread.
#include <functional>
#include <string>

struct PlaybackHooks {
  // The current item played to its end (`param` 1: open the next one but leave it paused).
  std::function<void(long param)> itemEnded;
  // The current item could not be played: move on past it.
  std::function<void()> itemFailed;
  // The main window's status bar and title (status_refresh.h).
  std::function<void()> refreshStatusBar;
  std::function<void()> refreshWindowTitle;
  // Seconds to start `path` at, just opened; 0 for its start.
  std::function<double(const std::wstring& path)> resumePosition;
  // `path` is left where it stands now; `inBackground` when a slow store must not hold up the UI.
  std::function<void(const std::wstring& path, bool inBackground)> keepResumePosition;
  // `path` was opened from the playlist.
  std::function<void(const std::wstring& path)> itemOpened;
  // A stream sent a new title.
  std::function<void(const std::wstring& title)> streamTitleHeard;
};

void InstallPlaybackHooks(PlaybackHooks hooks);

void ReportItemEnded(long param);
void ReportItemFailed();
double ResumePositionOf(const std::wstring& path);
void KeepResumePosition(const std::wstring& path, bool inBackground);
void ReportItemOpened(const std::wstring& path);
void ReportStreamTitle(const std::wstring& title);
