// The video host window of the main window.
#include "playback/video/video_window.h"

#include <wx/cursor.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "app/app_globals.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "resources/command_ids.h"

bool g_videoFullscreen = false;

namespace {

wxFrame* MainFrame() { return wxDynamicCast(g_mainWindow, wxFrame); }

void SetCursorOverVideo(const wxCursor& cursor) {
  if (g_mainWindow) g_mainWindow->SetCursor(cursor);
  if (g_videoHost) g_videoHost->SetCursor(cursor);
}

}  // namespace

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
  if (!g_videoFullscreen) SetCursorOverVideo(wxNullCursor);
  Speak(TrUtf8(g_videoFullscreen ? "Fullscreen" : "Windowed"), true);
  frame->SendSizeEvent(wxSEND_EVENT_POST);
}

bool ShowCursorOverVideo() {
  if (!g_videoFullscreen) return false;
  SetCursorOverVideo(wxNullCursor);
  return true;
}

void OnHideCursorTimer() {
  if (!g_videoFullscreen || !g_mainWindow) return;
  if (g_mainWindow->GetScreenRect().Contains(wxGetMousePosition())) {
    SetCursorOverVideo(wxCursor(wxCURSOR_BLANK));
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
