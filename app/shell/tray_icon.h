#pragma once
// The main window hidden to the notification area ("tray") and brought back. The icon is added at
// the first hide and stays until the window closes; its menu restores the window, drives the
// transport and exits. Where no notification area holds the icon, hiding minimises the window
// instead and says so, so that the window is never lost. UI thread.

// Hides the main window (and the program's modeless dialogs) to the tray, or minimises it where
// there is no tray. Refused, and said, while a modal dialog waits for an answer.
void HideToTray();

// Shows the main window and the dialogs hiding put away, deiconified and in front, with the
// keyboard focus back on the control that had it.
void RestoreFromTray();

// HideToTray when the main window is shown and not minimised, else RestoreFromTray.
void ToggleWindow();

// The main window was minimised by the user: hidden to the tray when the settings ask for it and
// a tray is there.
void OnMainWindowMinimized();

// Removes the icon from the tray; the first step of closing the main window.
void RemoveTrayIcon();
