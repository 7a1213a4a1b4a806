#pragma once
// The Internet Radio dialog (850) with its Favorites and Search pages, the Add/Edit Station dialog
// (860), and the main window's command that saves the playing stream as a favourite. Directory
// searches and stream lookups run on workers of the dialog: the dialog answers keys meanwhile,
// "Searching" is heard at once, a newer search or closing the dialog cancels an older request,
// and every worker is joined before the dialog goes. UI thread only.
#include <string>

#include "online/station_directory.h"

// Runs dialog 850 modally over the main window (IDM_RADIO, Ctrl+R).
void ShowRadioDialog();
// IDM_ADD_TO_FAVORITES (Ctrl+D): the playing stream saved as a favourite through dialog 860.
void AddStreamToFavorites();

// Where the directories are reached; set by the settings (tests point them at 127.0.0.1).
tb::online::DirectoryHosts& RadioDirectoryHosts();
