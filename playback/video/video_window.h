#pragma once
// The video host in the main window: shown for a video, hidden for audio, fullscreen, the
// cursor over a fullscreen video and the video's popup menu. UI thread.

extern bool g_videoFullscreen;  // the main window shows the video fullscreen

// Shows the video host and makes a small main window big enough to watch in.
void ShowVideoHost();
// Hides the host (leaving fullscreen first) and gives the main window its audio size back.
void HideVideoHost();

// Fullscreen and back, spoken ("Fullscreen", "Windowed").
void ToggleFullscreen();

// The mouse moved over the video: in fullscreen the cursor shows again. True when the caller is
// to (re)start the 3 s timer after which it hides.
bool ShowCursorOverVideo();
// The cursor has rested: hidden while still over the fullscreen video.
void OnHideCursorTimer();

// The popup menu of the video at the mouse.
void ShowVideoPopupMenu();
