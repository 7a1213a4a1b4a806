#pragma once
// The text viewer: one text shown read-only and fully selected in a small modal dialog, where it
// can be read and copied. UI thread only.
#include <string>

// Shows `text` under `caption` (used as given) until the user presses Escape or Enter or closes
// the dialog. The dialog is owned by the active window of the program, so it opens over a dialog
// that is open, else over the main window.
void ShowTextDialog(const std::wstring& caption, const std::wstring& text);
