#pragma once
// Refreshes of the main window's status bar and title, which every opener and transport command
// asks for. The main window provides them (playback_hooks.h); they do nothing while it does not
// exist.
void UpdateStatusBar();
void UpdateWindowTitle();

// True when the last UpdateWindowTitle changed the title of the active main window to show what
// plays, while a screen reader runs: the screen reader reads that change aloud, so a track
// announcement of its own would be heard twice.
bool LastTitleChangeIsReadAloud();
