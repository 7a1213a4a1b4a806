#pragma once
// The video host in the main window: shown for a video, hidden for audio, fullscreen, the
// cursor over a fullscreen video and the video's popup menu. UI thread.

class wxTimer;

extern bool g_videoFullscreen;  // the main window shows the video fullscreen

// Shows the video host and makes a small main window big enough to watch in.
void ShowVideoHost();
// Hides the host (leaving fullscreen first) and gives the main window its audio size back.
void HideVideoHost();

// Fullscreen and back, spoken ("Fullscreen", "Windowed").
void ToggleFullscreen();

// The timer that watches the cursor over a fullscreen video, ticking to OnCursorTimer while the
// video is fullscreen (null: none, the main window is going).
void SetCursorTimer(wxTimer* timer);
// The mouse moved over the video: in fullscreen the cursor shows again.
void ShowCursorOverVideo();
// The cursor timer's tick: the cursor shows while the mouse moves and hides once it has rested
// 3 s over the fullscreen video.
void OnCursorTimer();

// The popup menu of the video at the mouse.
void ShowVideoPopupMenu();
