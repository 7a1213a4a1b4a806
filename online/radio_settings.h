#pragma once
// The station directories' base URLs in the settings file ([Radio] RadioBrowserHost, TuneInHost,
// IHeartHost): read at start-up and written into each save at the place the settings module keeps
// for them. A value that is no base URL (scheme, host, port) leaves that directory's default.
// UI thread.
class IniFile;
class SettingsWriter;

void LoadRadioSettings(const IniFile& ini);
// The keys as a save writes them (installed by LoadRadioSettings).
void WriteRadioSettings(SettingsWriter& w);
