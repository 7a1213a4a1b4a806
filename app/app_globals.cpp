/*
 * Defines the two window pointers the header declares, starting null.
 */
#include "app/app_globals.h"

wxWindow* g_mainWindow = nullptr;
wxWindow* g_videoHost = nullptr;
