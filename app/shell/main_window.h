#pragma once
// The main window: menu bar, three-part status bar, the video host, the timers and the hand-over
// of files from other starts. It owns the order in which the program's parts start and stop.
#include <wx/frame.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "app/start_order.h"

struct HandoverMessage;
class wxMenuEvent;
class wxStatusBar;

class MainWindow : public wxFrame {
 public:
  // Creates the window and runs its creation steps; the sound engine, the database and speech
  // have started before it.
  static MainWindow* Create();

  // Shows the menu bar's texts in the UI language again, after it changed.
  void RenewMenuTexts();

  // Gives the keyboard focus to the window's own area, where its keys are read.
  void FocusKeyTarget();

  // Takes a message of another start (UI thread). `beforeWindow`: it reached the listener before
  // this window existed, so that start was made together with this one.
  void OnHandover(const HandoverMessage& message, bool beforeWindow);

  // Runs the status bar's refresh timer while something plays, stops it otherwise.
  void RefreshStatusWhilePlaying(bool playing);

  // The shut-down of closing the window without the window: saves the playlist, the resume
  // position, the recent files and the settings, and stops the program's parts. Touches no
  // window, so it also runs once the display is gone. Runs once; closing the window after it
  // saves nothing more.
  void RunShutdownSteps();

  // The session ends under the program (a signal): ends the open modal dialogs from the innermost
  // out (and refuses new ones), then saves and closes the window, which ends the event loop.
  void EndSession();

  wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id,
                                 const wxString& name) override;

 private:
  MainWindow();
  void RunCreationSteps();
  void BuildMenuBar();
  void BindVideoMouse();

  void OnMenuCommand(wxCommandEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  // Whether the files of `sender` join the playlist instead of gathering for a new one: they do
  // while the window starts up, and when that start was made before the playlist was.
  bool JoinsStartedPlaylist(const StartOrder& sender, bool startingUp);
  // Puts them in the playlist in the order the starts were made.
  void JoinStartedPlaylist(const StartOrder& sender, std::vector<std::wstring> items);
  void BatchOpen();
  void PlayHandedOver(std::vector<std::wstring> items, int startIndex,
                      std::vector<StartRun> runs);

  wxWindow* keyTarget_ = nullptr;
  unsigned long focusGuard_ = 0;  // the GTK handler that keeps the focus in the window
  wxTimer statusTimer_;
  wxTimer batchTimer_;
  wxTimer schedulerTimer_;
  wxTimer scheduleEndTimer_;
  wxTimer hideCursorTimer_;
  wxTimer savePlaylistTimer_;  // a moment after the last change of the items
  long long startTickMs_ = 0;
  double createdSinceBoot_ = 0;  // SecondsSinceBoot at startTickMs_
  double togetherUntilSinceBoot_ = 0;  // a start made before this was launched with this one
  // Hand-overs gathering for a new playlist, in the order they came.
  struct PendingStart {
    StartOrder start;
    std::vector<std::wstring> items;
  };
  std::vector<PendingStart> pendingStarts_;
  // The playlist as the starts made together gave it, while it is unchanged since: their runs,
  // the value of PlaylistChanges() then, and when it was made (SecondsSinceBoot).
  std::vector<StartRun> startedRuns_;
  unsigned long startedRunsChanges_ = 0;
  double playlistMadeSinceBoot_ = 0;
  int playlistListening_ = 0;  // the status bar's listening to the playlist
  bool shutDown_ = false;
};

// The status bar of the main window, or null before it exists.
extern wxStatusBar* g_statusBar;
