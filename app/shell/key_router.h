#pragma once
// The keyboard rules of the event loop: keys pressed in the main window (or its children) are
// looked up in accelerator table 300 and then in the single-key table, by the key's place on the
// keyboard. Keys in other top-level windows (dialogs) are left to them.
class wxKeyEvent;

// Installs the filter for the run; removed by UninstallKeyRouter.
void InstallKeyRouter();
void UninstallKeyRouter();

// Key-description mode (F12): switched and said; off at start.
void ToggleKeyboardHelp();
bool KeyboardHelpOn();

// The command a key-down event in the main window stands for, or 0.
int CommandForKey(const wxKeyEvent& event);
