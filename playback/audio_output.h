#pragma once
// The audio engine's set-up when the main window is created, the output device (chosen by its
// saved name, switched while playing), the format add-ons report and the shut-down. UI thread.
#include <string>
#include <vector>

class wxMenu;
class wxWindow;

extern int g_deviceIndex;  // -1 the system default
extern std::vector<std::wstring> g_loadedPlugins;
extern std::vector<std::wstring> g_failedPlugins;

// The program's user agent for every request it makes.
inline constexpr const char* kUserAgent = "Tallowbrook/1.0";

// Sets the engine up on the saved device (falling back to the default one). False, after its
// message box (shown before any window of the program), when no output can be opened at all.
bool InitAudio();

// The first enabled device whose name is exactly `name`; -1 for an empty name or none.
int FindDeviceByName(const std::wstring& name);
// The name of a device, empty for 0 or less or a device that is not there.
std::wstring GetDeviceName(int device);
// The name of a device as the device lists and the speech give it: its own, but for the English
// name the sound library gives the one device of an output that lists none, which is translated.
std::wstring ShownDeviceName(const std::string& name);

// The add-ons' report is made when first asked for, not at the engine's start: it is FFmpeg's
// own list of formats, and a start that needs no FFmpeg does not load it.
void LoadBassPlugins();
std::wstring GetPluginReport();

// BufferSize and UpdatePeriod (ms), handed to the engine at once.
void SetBufferSize(int ms);
void SetUpdatePeriod(int ms);

// Moves playback to another device, keeping the item, its position and whether it played.
bool SwitchDevice(int device);
// Switches, saves and announces.
void SelectDevice(int device);
// The popup menu of the output devices. Its items carry kDeviceMenuItemFirst + device rather
// than the commands' IDM_DEVICE_FIRST + device: those lie among the toolkit's stock ids, whose
// menu items bring a stock shortcut of their own (a screen reader read "Ctrl+W" on a device).
inline constexpr int kDeviceMenuItemFirst = 25000;
void BuildDeviceMenu(wxMenu& menu);
void ShowDeviceMenu(wxWindow* owner);

// Ends what plays and the engine. With `processEnding` (a process that ends by a signal right
// after) the output device is left for the process's end to close.
void ShutdownAudio(bool processEnding = false);
