#pragma once
// The Options dialog (Ctrl+comma): thirteen tabs over nearly every setting. OK refuses a number
// outside its field's range (a message names the field, which gets the focus), then applies the
// values, each taking effect at once or at the next start as its tab says, and saves the
// settings; Cancel reads nothing back. The folder and file buttons, the impulse-response file, the
// cache and order buttons and the hotkey tab act at once, and Cancel leaves what they did. The
// controls are filled after the dialog is translated, so a value that happens to equal a UI text
// is kept as it is. UI thread.
#include <functional>
#include <string>

class wxDialog;
class wxWindow;

void ShowOptions();

// Creates the Options dialog owned by `owner` with its tabs, translated and not shown, as
// ShowOptions opens it before filling it. False when the toolkit refuses it.
bool BuildOptionsDialog(wxDialog* dialog, wxWindow* owner);

// What other parts of the program do from the dialog; while one is not installed, its controls
// are disabled rather than doing nothing.
// The Global Hotkeys tab: fills its controls (resources/dialog_500_options.h) and binds their
// handlers, which act at once, when the dialog opens.
void InstallOptionsHotkeyTab(std::function<void(wxDialog& dialog)> fill);
// Registers (true) or unregisters (false) the program for its file types off the UI thread; the
// given `done` hears on the UI thread whether that held.
using FileTypeRegistration =
    std::function<void(bool registered, std::function<void(bool held)> done)>;
void InstallFileTypeRegistration(FileTypeRegistration apply);
// Asks, with `owner` owning the question, and clears the YouTube cache.
void InstallYoutubeCacheClearing(std::function<void(wxWindow* owner)> clear);

// The impulse-response file chosen on the Effects tab: checked and loaded at once as the start
// loads it (a file that cannot be used is said and changes nothing); once taken it is the
// convolution's file, whose name the tab shows. False when refused.
bool ChooseImpulseResponse(wxDialog& dialog, const std::wstring& path);
