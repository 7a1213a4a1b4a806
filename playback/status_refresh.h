#pragma once
// Refreshes of the main window's status bar and title, which every opener and transport command
// asks for. The main window provides them (playback_hooks.h); they do nothing while it does not
// exist.
void UpdateStatusBar();
void UpdateWindowTitle();
