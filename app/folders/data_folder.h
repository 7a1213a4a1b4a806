#pragma once
// Where the program and its files are, as file-system paths (bytes): the executable's folder,
// the XDG folders, and the folder of the settings file and the database. Needs nothing but the
// C library, so the launcher can find the settings before the program itself is loaded.
#include <string>

// The running executable's full path, empty when unknown.
std::string GetExePath();

// The running executable's folder without a final '/', "." when unknown.
std::string ExeFolderPath();

// Makes ExeFolderPath answer `folder` instead (tests); an empty text undoes it.
void OverrideExeFolderPath(const std::string& folder);

// True when "installed.txt" (a file or folder) lies in the executable's folder.
bool IsInstalledCopy();

enum class XdgFolder { kConfig, kData, kState, kCache };

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME, else ~/.config,
// ~/.local/share, ~/.local/state or ~/.cache; empty when neither an absolute variable nor
// $HOME is set.
std::string XdgFolderPath(XdgFolder folder);

// Every missing folder of `path` made with mode 0700; true when it is a folder in the end.
bool MakePrivateFolders(const std::string& path);

// Where the settings file and the database live: for an installed copy
// $XDG_CONFIG_HOME/Tallowbrook (created 0700 when missing) when it can be had, otherwise the
// executable's folder.
std::string DataFolderPath();

// The settings file: DataFolderPath() + "/Tallowbrook.ini".
std::string SettingsFilePath();
