// The status bar's three parts and the window title, refreshed after every transport action and,
// while something plays, each time the elapsed time reaches its next second (the timer stops when
// nothing plays, so an idle player does not wake up, and wakes once a second while it plays).
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/toplevel.h>
#include <wx/window.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cmath>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/status_bar.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/status_refresh.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/track_info.h"
#include "playback/transport.h"
#include "playback/video/video_playback.h"
#include "platform/speech/screen_reader.h"

namespace audio = tb::audio;

namespace {

// The main window's name for the screen reader while it is kept back (see ShowPlaybackInWindowTitle).
bool g_nameHeld = false;
wxString g_heldName;
// The window this program named. Until then the toolkit names it by its title, which then follows
// every change.
const void* g_namedWindow = nullptr;

bool MainWindowNamed() { return g_namedWindow == g_mainWindow->GetHandle(); }

void NameMainWindow(const wxString& name) {
  atk_object_set_name(gtk_widget_get_accessible(g_mainWindow->GetHandle()), name.utf8_str());
  g_nameHeld = false;
  g_namedWindow = g_mainWindow->GetHandle();
}

// Appends `part` to `state`, with " | " between them when `state` already says something.
void AppendState(std::wstring& state, const std::wstring& part) {
  if (!state.empty()) state += L" | ";
  state += part;
}

std::wstring StateText(audio::ActiveState active) {
  switch (active) {
    case audio::ActiveState::Stopped: return Tr("Stopped");
    case audio::ActiveState::Playing: return Tr("Playing");
    case audio::ActiveState::Paused: return Tr("Paused");
    default: return std::wstring();  // stalled: nothing to say yet
  }
}

}  // namespace

void ShowPlaybackInStatusBar() {
  const audio::ActiveState active =
      PlayStream() != 0 ? audio::GetActiveState(PlayStream()) : audio::ActiveState::Stopped;
  const bool moving = active == audio::ActiveState::Playing ||
                      active == audio::ActiveState::Stalled ||
                      IsVideoMode();  // a video reports its state through the refresh
  auto* window = dynamic_cast<MainWindow*>(g_mainWindow);
  if (moving && window) window->RefreshStatusWhilePlaying(true);
  if (!g_statusBar || NowPlaying().opening || PlayIndexBusy()) return;
  std::wstring time = L"--:-- / --:--";
  std::wstring state;
  if (PlayStream() != 0) {
    TempoProcessor* processor = g_tempoProcessor;
    if (processor && processor->IsReady() && processor->GetLength() > 0) {
      time = FormatTime(processor->GetPosition()) + L" / " + FormatTime(processor->GetLength());
    }
    state = StateText(active);
  } else if (IsVideoMode()) {
    if (VideoGetDuration() > 0) {
      time = FormatTime(VideoGetPosition()) + L" / " + FormatTime(VideoGetDuration());
    }
    state = VideoIsPlaying() ? Tr("Playing") : VideoIsPaused() ? Tr("Paused") : Tr("Stopped");
  } else if (CurrentItem() &&
             !IsConnecting()) {
    state = Tr("Stopped");  // the current item is closed: a stream that was lost, a stopped one
  }
  if (PlayStream() != 0) {
    const int bitrate = GetBitrate();
    if (bitrate > 0) {
      float vbr = 0;
      const bool isVbr = TagStream() != 0 &&
                         audio::GetAttribute(TagStream(), audio::Attribute::Vbr, &vbr) && vbr > 0;
      AppendState(state, isVbr ? L"~" + std::to_wstring(bitrate) + L" kbps VBR"
                               : std::to_wstring(bitrate) + L" kbps");
    }
  }
  if (IsRecording()) AppendState(state, Tr("REC"));
  if (IsVideoShown()) AppendState(state, Tr("Video"));
  const int volume = static_cast<int>(PlaybackVolume.load() * 100 + 0.5f);
  g_statusBar->SetStatusText(wxString(time), 0);
  g_statusBar->SetStatusText(wxString(Tr("Vol") + L": " + std::to_wstring(volume) + L"%"), 1);
  g_statusBar->SetStatusText(wxString(state), 2);
  // Stopped only once the bar shows what stands still.
  if (!moving && window) window->RefreshStatusWhilePlaying(false);
}

void SetShowTitleInWindow(bool on) {
  ShowTitleInWindow = on;
  ShowPlaybackInWindowTitle();
}

void ShowPlaybackInWindowTitle() {
  if (!g_mainWindow) return;
  std::wstring title = L"Tallowbrook";
  std::wstring track;
  // An item that could not be opened, or a stream given up, leaves nothing to name.
  const bool nothingOpen = !IsVideoMode() && GetTagChannel() == 0 && !IsConnecting();
  if (ShowTitleInWindow && !nothingOpen && CurrentItem()) {
    // The tag title, else the file name: never one of the placeholder texts.
    const std::wstring text = GetTitleText();
    const bool placeholder = text.empty() || text == Tr("No title") || text == Tr("Nothing playing");
    track = placeholder ? ItemShownName(*CurrentItem()) : text;
    title += L" - " + track;
  }
  // The window is named by its track alone, so coming back to it reads the title without the
  // program's name before it. The screen reader reads a new name of the active window, not one it
  // already had; the name is set before the title, whose change then brings no news.
  //
  // While a screen reader runs and track changes are announced, the active window keeps its name
  // until it is left: the player says the new track at once, where the screen reader read the new
  // name only after its echo of the key (1.5 to 1.6 s after the key, measured with Orca 43 by
  // bench/orca_answers.py --press tracks), which made the title heard twice.
  // (wxGetActiveWindow answers the focused control, so its top-level window is compared.)
  // Only a name of ours can be kept: the toolkit's own is the title, "Tallowbrook - " included,
  // and would be read at each change.
  const char* current = atk_object_get_name(gtk_widget_get_accessible(g_mainWindow->GetHandle()));
  const wxString name(ShownText(track.empty() ? title : track));
  const bool active = wxGetTopLevelParent(wxGetActiveWindow()) == g_mainWindow;
  if (MainWindowNamed() && TrackChange && ScreenReaderRuns() && active) {
    g_nameHeld = wxString::FromUTF8(current) != name;
    g_heldName = name;
  } else if (!MainWindowNamed() || wxString::FromUTF8(current) != name) {
    NameMainWindow(name);
  }
  g_mainWindow->SetLabel(wxString(ShownText(title)));
}

void NameMainWindowAfterItsTrack() {
  if (g_nameHeld && g_mainWindow) NameMainWindow(g_heldName);
}

int MsUntilNextStatusSecond() {
  double position = 0;
  double speed = 1;  // elapsed seconds per second of listening
  if (TempoProcessor* processor = g_tempoProcessor; PlayStream() != 0 && processor) {
    position = processor->GetPosition();
    speed = (1 + processor->GetTempo() / 100.0) * processor->GetRate();
  } else if (IsVideoMode()) {
    position = VideoGetPosition();
  }
  if (!std::isfinite(position) || !std::isfinite(speed) || speed <= 0) return 1000;
  // Just past the boundary, so that the position read then is already in the new second.
  constexpr double kPastBoundaryMs = 10;
  const double ms = (std::floor(position) + 1 - position) / speed * 1000 + kPastBoundaryMs;
  constexpr double kShortestMs = 20;
  return static_cast<int>(std::clamp(ms, kShortestMs, 1000.0));
}
