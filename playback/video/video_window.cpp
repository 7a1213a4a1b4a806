// The video host window of the main window.
#include "playback/video/video_window.h"

#include <wx/cursor.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "app/app_globals.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "resources/command_ids.h"

bool g_videoFullscreen = false;

namespace {

// The cursor over a fullscreen video hides once the mouse has rested 3 s. The pointer is read on
// each tick: the toolkit may hold a move over a fullscreen window back until another event.
constexpr int kCursorTickMs = 250;
constexpr int kCursorRestTicks = 3000 / kCursorTickMs;

wxTimer* g_cursorTimer = nullptr;
wxPoint g_lastPointer;
int g_restTicks = 0;
bool g_cursorHidden = false;

wxFrame* MainFrame() { return dynamic_cast<wxFrame*>(g_mainWindow); }

void SetCursorOverVideo(bool hidden) {
  const wxCursor cursor = hidden ? wxCursor(wxCURSOR_BLANK) : wxNullCursor;
  if (g_mainWindow) g_mainWindow->SetCursor(cursor);
  if (g_videoHost) g_videoHost->SetCursor(cursor);
}

void ShowCursor() {
  g_restTicks = 0;
  if (!g_cursorHidden) return;
  g_cursorHidden = false;
  SetCursorOverVideo(false);
}

// Fullscreen starts the watch on the cursor; windowed ends it with the cursor shown.
void WatchCursor(bool watch) {
  g_lastPointer = wxGetMousePosition();
  g_restTicks = 0;
  if (!watch) {
    g_cursorHidden = true;  // shown again whatever was set
    ShowCursor();
  }
  if (!g_cursorTimer) return;
  if (watch) {
    g_cursorTimer->Start(kCursorTickMs);
  } else {
    g_cursorTimer->Stop();
  }
}

}  // namespace

void SetCursorTimer(wxTimer* timer) {
  if (g_cursorTimer && g_cursorTimer != timer) g_cursorTimer->Stop();
  g_cursorTimer = timer;
}

void ShowVideoHost() {
  if (!g_videoHost || !g_mainWindow) return;
  g_videoHost->Show();
  const wxSize size = g_mainWindow->GetSize();
  if (size.GetWidth() < 640 || size.GetHeight() < 400) {
    g_mainWindow->SetSize(854, 530);
  }
  g_mainWindow->SendSizeEvent();
}

void HideVideoHost() {
  if (!g_videoHost || !g_mainWindow || !g_videoHost->IsShown()) return;
  if (g_videoFullscreen) ToggleFullscreen();
  g_videoHost->Hide();
  g_mainWindow->SetSize(500, 150);
}

void ToggleFullscreen() {
  wxFrame* frame = MainFrame();
  if (!frame) return;
  g_videoFullscreen = !g_videoFullscreen;
  // The toolkit keeps the window's place, size, menu bar and status bar for the way back.
  frame->ShowFullScreen(g_videoFullscreen, wxFULLSCREEN_ALL);
  WatchCursor(g_videoFullscreen);
  Speak(TrUtf8(g_videoFullscreen ? "Fullscreen" : "Windowed"), true);
  frame->SendSizeEvent(wxSEND_EVENT_POST);
}

void ShowCursorOverVideo() {
  if (g_videoFullscreen) ShowCursor();
}

void OnCursorTimer() {
  if (!g_videoFullscreen || !g_mainWindow) return;
  const wxPoint pointer = wxGetMousePosition();
  if (pointer != g_lastPointer) {
    g_lastPointer = pointer;
    ShowCursor();
    return;
  }
  if (g_cursorHidden || ++g_restTicks < kCursorRestTicks) return;
  if (g_mainWindow->GetScreenRect().Contains(pointer)) {
    g_cursorHidden = true;
    SetCursorOverVideo(true);
  }
}

void ShowVideoPopupMenu() {
  if (!g_mainWindow) return;
  wxMenu menu;
  menu.Append(IDM_FULLSCREEN, wxString(Tr("Fullscreen\tF11")));
  menu.AppendSeparator();
  menu.Append(IDM_CYCLE_SUBTITLES, wxString(Tr("Cycle Subtitles")));
  menu.Append(IDM_LOAD_SUBTITLES, wxString(Tr("Load Subtitle File...")));
  menu.Append(IDM_CYCLE_AUDIO_TRACK, wxString(Tr("Cycle Audio Track")));
  menu.Append(IDM_CYCLE_ASPECT, wxString(Tr("Cycle Aspect Ratio")));
  menu.AppendSeparator();
  menu.Append(IDM_SCREENSHOT, wxString(Tr("Take Screenshot")));
  // The chosen item reaches the window as an ordinary menu command.
  g_mainWindow->PopupMenu(&menu);
}
