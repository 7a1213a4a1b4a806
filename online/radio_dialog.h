#pragma once
// The Internet Radio dialog (850) with its Favorites and Search pages, the Add/Edit Station dialog
// (860), and the main window's command that saves the playing stream as a favourite. Directory
// searches, stream lookups and the reading of an imported file run on the task runner: the
// dialog answers keys meanwhile, "Searching" and "Contacting station" are heard at once, a newer
// search or station, or closing the dialog, drops an older request's answer, and a station's
// answer is dropped too once playback was asked for something else. Both lists are virtual: a
// list of any length is filled and emptied at once. UI thread only.
#include <string>

#include "online/station_directory.h"

// Runs dialog 850 modally over the main window (IDM_RADIO, Ctrl+R).
void ShowRadioDialog();
// IDM_ADD_TO_FAVORITES (Ctrl+D): the playing stream saved as a favourite through dialog 860.
void AddStreamToFavorites();

// Where the directories are reached; set by the settings (tests point them at 127.0.0.1).
tb::online::DirectoryHosts& RadioDirectoryHosts();
