#pragma once
// The status bar and the title of the main window, showing what plays. Playback asks for them
// through UpdateStatusBar and UpdateWindowTitle (playback/status_refresh.h). UI thread.

void ShowPlaybackInStatusBar();
void ShowPlaybackInWindowTitle();
// Switches ShowTitleInWindow; the title shows the change at once.
void SetShowTitleInWindow(bool on);
// Gives the main window the name of what plays, when it was kept back while the window was
// active; called when the window is left.
void NameMainWindowAfterItsTrack();

// While something plays: milliseconds until the elapsed time the status bar shows reaches its
// next whole second at the current tempo and rate, which is when the bar has something new to
// show; at most a second.
int MsUntilNextStatusSecond();
