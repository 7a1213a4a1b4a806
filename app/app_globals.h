#pragma once
// Windows the whole program refers to: the main window and the child that shows video.
// Both are null until the main window exists and again after it is destroyed.
class wxWindow;

extern wxWindow* g_mainWindow;
extern wxWindow* g_videoHost;
