// The main window and the order in which the program's parts start and stop with it.
#include "app/shell/main_window.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/shell/commands.h"
#include "app/shell/exception_guard.h"
#include "app/shell/global_hotkeys.h"
#include "app/shell/modal_dialogs.h"
#include "app/shell/options_dialog.h"
#include "app/shell/playback_services.h"
#include "app/shell/podcast_downloads.h"
#include "app/shell/saved_state.h"
#include "app/shell/session_end.h"
#include "app/shell/status_bar.h"
#include "app/shell/tray_icon.h"
#include "app/shell/update_flow.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_builds.h"
#include "library/store/database.h"
#include "library/scheduler.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "playback/playlist.h"
#include "playback/playback_state.h"
#include "playback/open_commands.h"
#include "playback/playlist_files.h"
#include "playback/recording.h"
#include "playback/scan_worker.h"
#include "playback/status_refresh.h"
#include "playback/transport.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_window.h"
#include "resources/app_icon.h"
#include "resources/command_ids.h"
#include "resources/main_menu.h"
#include "youtube/client/youtube_commands.h"
#include "youtube/client/youtube_dialog.h"
#include "youtube/ytdlp/youtube_upkeep.h"

wxStatusBar* g_statusBar = nullptr;

namespace {

constexpr int kBatchDelayMs = 300;
constexpr double kTogetherGapSeconds = 1.0;
constexpr int kVideoStatusPeriodMs = 250;
constexpr int kSavePlaylistDelayMs = 500;

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool PathExists(const std::wstring& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(FsPath(path), error);
}

// Fills `menu` from the rows after a PopupBegin row; returns the index after its PopupEnd row.
size_t AppendMenuRows(wxMenu* menu, size_t i) {
  const size_t count = std::size(kMainMenu);
  while (i < count && kMainMenu[i].kind != MenuRowKind::PopupEnd) {
    const MenuRow& row = kMainMenu[i];
    const wxString text = wxString::FromUTF8(row.text ? row.text : "");
    if (row.kind == MenuRowKind::Separator) {
      menu->AppendSeparator();
      ++i;
    } else if (row.kind == MenuRowKind::PopupBegin) {
      wxMenu* sub = new wxMenu;
      i = AppendMenuRows(sub, i + 1);
      menu->AppendSubMenu(sub, text);
    } else if (row.id == IDM_SHUFFLE) {
      menu->AppendCheckItem(row.id, text);
      ++i;
    } else if (row.id == 0) {  // the "(Empty)" placeholder of the recent files
      menu->Append(wxID_ANY, text)->Enable(false);
      ++i;
    } else {
      menu->Append(row.id, text);
      ++i;
    }
  }
  return i + 1;
}

// GTK takes no arrow key without a modifier as a menu accelerator, and the toolkit cannot read
// a translated key name ("Espace"), so it leaves those items without their key (the key router
// handles the keys). They still show it, and the screen reader reads it with the item, from the
// English row.
void ShowKeysGtkDidNotTake(wxMenuBar* bar) {
  for (const MenuRow& row : kMainMenu) {
    const char* tab =
        row.kind == MenuRowKind::Item && row.text ? std::strchr(row.text, '\t') : nullptr;
    wxMenuItem* item = tab ? bar->FindItem(row.id) : nullptr;
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    GtkWidget* child = widget ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    if (child == nullptr || !GTK_IS_ACCEL_LABEL(child)) continue;
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
    if (key != 0) continue;
    gtk_accelerator_parse(tab + 1, &key, &modifiers);
    if (key == 0) {  // GTK names the space bar "space"
      gtk_accelerator_parse(wxString(tab + 1).Lower().utf8_str(), &key, &modifiers);
    }
    if (key != 0) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, modifiers);
  }
}

// The status bar as a screen reader finds it: a status bar named by its three texts.
class AccessibleStatusBar : public wxStatusBar {
 public:
  AccessibleStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
      : wxStatusBar(parent, id, style, name) {
    SetAccessibleRole(this, ATK_ROLE_STATUSBAR);
  }

 protected:
  void DoUpdateStatusText(int number) override {
    wxStatusBar::DoUpdateStatusText(number);
    wxString texts;
    for (int i = 0; i < GetFieldsCount(); ++i) {
      const wxString text = GetStatusText(i);
      if (text.empty()) continue;
      if (!texts.empty()) texts += ", ";
      texts += text;
    }
    SetAccessibleName(this, texts);
  }
};

}  // namespace

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, "Tallowbrook", wxDefaultPosition, wxSize(500, 150)),
      statusTimer_(this, IDT_STATUS),
      batchTimer_(this, IDT_BATCH_OPEN),
      schedulerTimer_(this, IDT_SCHEDULER),
      scheduleEndTimer_(this, IDT_SCHEDULE_END),
      hideCursorTimer_(this, IDT_HIDE_CURSOR),
      savePlaylistTimer_(this, IDT_SAVE_PLAYLIST) {}

MainWindow* MainWindow::Create() {
  MainWindow* window = new MainWindow;
  window->RunCreationSteps();
  return window;
}

void MainWindow::BuildMenuBar() {
  wxMenuBar* bar = new wxMenuBar;
  for (size_t i = 0; i < std::size(kMainMenu);) {
    const char* title = kMainMenu[i].text;
    wxMenu* menu = new wxMenu;
    i = AppendMenuRows(menu, i + 1);
    bar->Append(menu, wxString::FromUTF8(title));
  }
  SetMenuBar(bar);
}

void MainWindow::RenewMenuTexts() {
  wxMenuBar* bar = GetMenuBar();
  if (bar == nullptr) return;
  // Every text goes back to its key first: a text shown in one language is no key of the other.
  struct Open {
    wxMenu* menu;
    size_t submenusSeen;
  };
  std::vector<Open> open;
  size_t title = 0;
  for (const MenuRow& row : kMainMenu) {
    const wxString key = wxString::FromUTF8(row.text ? row.text : "");
    if (row.kind == MenuRowKind::PopupEnd) {
      if (!open.empty()) open.pop_back();
    } else if (row.kind == MenuRowKind::PopupBegin && open.empty()) {
      if (title >= bar->GetMenuCount()) return;
      bar->SetMenuLabel(title, key);
      open.push_back({bar->GetMenu(title++), 0});
    } else if (row.kind == MenuRowKind::PopupBegin) {
      // The n-th popup row of a menu is its n-th item with a submenu.
      wxMenuItem* parent = nullptr;
      size_t seen = 0;
      for (wxMenuItem* item : open.back().menu->GetMenuItems()) {
        if (item->GetSubMenu() && seen++ == open.back().submenusSeen) parent = item;
      }
      if (parent == nullptr) return;
      ++open.back().submenusSeen;
      parent->SetItemLabel(key);
      open.push_back({parent->GetSubMenu(), 0});
    } else if (row.kind == MenuRowKind::Item && row.id != 0) {
      if (wxMenuItem* item = bar->FindItem(row.id)) item->SetItemLabel(key);
    }
  }
  TranslateMenuBar(bar);
  ShowKeysGtkDidNotTake(bar);
}

void MainWindow::RunCreationSteps() {
  g_mainWindow = this;
  SetIcon(wxIcon(kAppIconXpm));
  BuildMenuBar();

  g_statusBar = CreateStatusBar(3);
  const int widths[3] = {200, 100, -1};  // right edges at 200 and 300 pixels
  g_statusBar->SetStatusWidths(3, widths);

  // The window's own area takes the keyboard, as the window itself does on other systems; the
  // toolkit sends key presses only to a window that can hold the focus.
  keyTarget_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
  keyTarget_->SetName("Tallowbrook");
  // Read as the program's name alone: the role of a plain area, which screen readers leave unsaid.
  SetAccessibleName(keyTarget_, "Tallowbrook");
  SetAccessibleRole(keyTarget_, ATK_ROLE_FILLER);
  keyTarget_->SetFocus();
  g_videoHost = new wxWindow(keyTarget_, wxID_ANY, wxPoint(0, 0), wxSize(100, 100));
  g_videoHost->SetCanFocus(false);
  g_videoHost->SetBackgroundColour(*wxBLACK);
  g_videoHost->Hide();
  BindVideoMouse();
  // GTK moves the focus off the window's last focusable widget (Tab from the key area, Ctrl+arrow
  // keys) and leaves the window with none, where no key reaches the program: it goes back.
  focusGuard_ = g_signal_connect_after(
      GetHandle(), "set-focus", G_CALLBACK(+[](GtkWindow*, GtkWidget* focus, gpointer window) {
        wxWindow* keyTarget = static_cast<MainWindow*>(window)->keyTarget_;
        if (focus == nullptr && keyTarget) gtk_widget_grab_focus(FocusWidgetOf(keyTarget));
      }),
      this);

  Bind(wxEVT_MENU, &MainWindow::OnMenuCommand, this);
  Bind(wxEVT_TIMER, &MainWindow::OnTimer, this);
  Bind(wxEVT_SIZE, &MainWindow::OnSize, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
  Bind(wxEVT_MENU_OPEN, &MainWindow::OnMenuOpen, this);
  Bind(wxEVT_ICONIZE, [](wxIconizeEvent& event) {
    if (event.IsIconized()) OnMainWindowMinimized();
    event.Skip();
  });
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    if (event.GetActive() && keyTarget_) keyTarget_->SetFocus();
    if (!event.GetActive()) NameMainWindowAfterItsTrack();
    event.Skip();
  });

  GetMenuBar()->Check(IDM_SHUFFLE, Shuffle);
  TranslateMenuBar(GetMenuBar());
  ShowKeysGtkDidNotTake(GetMenuBar());
  // Realized at its own size before it is first shown. Otherwise wx, under a window manager that
  // reports its frame sizes, realizes the window itself with a 2-pixel allocation and shows it
  // later, and GTK lays the menu bar out in those 2 pixels: a critical warning at every start.
  gtk_widget_realize(GetHandle());

  StartGlobalHotkeys();
  SetScheduleEndTimer(&scheduleEndTimer_);
  SetCursorTimer(&hideCursorTimer_);
  StartPodcastDownloads();
  // The state part says "Stopped" only while a closed item is current.
  // A list that changes in a burst (a scan, a drag of many items) is written once it settles.
  playlistListening_ = ListenToPlaylist([this](PlaylistChange change) {
    UpdateStatusBar();
    if (change == PlaylistChange::kItems) savePlaylistTimer_.StartOnce(kSavePlaylistDelayMs);
  });
  // What the command line gave before the window was there.
  if (!PlaylistItems().empty()) savePlaylistTimer_.StartOnce(kSavePlaylistDelayMs);
  schedulerTimer_.Start(SchedulerMinuteMs());
  // Events missed while the program was closed fire as soon as it runs.
  CallAfter([] { CheckScheduledEvents(); });
  startTickMs_ = NowMs();
  createdSinceBoot_ = SecondsSinceBoot();
  togetherUntilSinceBoot_ = createdSinceBoot_;
  // What began to play before the window was there.
  UpdateWindowTitle();
  UpdateStatusBar();
  StartYouTubeUpkeep();
  InstallYoutubeCacheClearing(tb::youtube::ConfirmAndClearYouTubeCache);
}

void MainWindow::RunShutdownSteps() {
  if (shutDown_) return;
  shutDown_ = true;
  CloseYouTubeDialog();
  if (focusGuard_ != 0) g_signal_handler_disconnect(GetHandle(), focusGuard_);
  focusGuard_ = 0;
  statusTimer_.Stop();
  schedulerTimer_.Stop();
  SetScheduleEndTimer(nullptr);
  StopListeningToPlaylist(playlistListening_);
  batchTimer_.Stop();
  SetCursorTimer(nullptr);
  hideCursorTimer_.Stop();
  savePlaylistTimer_.Stop();
  UnregisterHotkeys();
  StopHotkeys();
  StopInstanceServer();
  StopScans();
  StopEffectBuilds();
  StopPodcastDownloads();
  StopUpdateFlow();
  EndYouTubeUpkeep();
  // The settings file first: a database locked by another instance (or a slow Secret Service)
  // may take seconds, and a session ending under the program may not give them. The playlist and
  // the settings go in one save, on the INI worker, as the file may hold a long playlist; the end
  // of the program waits for it.
  if (EffectSettingsLoaded()) {
    SaveSettings(SessionStateChange());
  } else {
    SaveSessionStateInBackground();
  }
  if (PlayStream() != 0 && CurrentItem()) {
    SaveResumePosition(*CurrentItem());
  }
  // Before the database closes and the log ends: a job may still use either.
  EndTasks();
  CloseDatabase();
  StopRecording();  // its file is closed whole before the engine ends
  VideoShutdown();
  LogShutdown();
  // A session ending by a signal leaves the audio device to the process's end rather than wait
  // on its thread: the saves above are queued already, and the end waits for them.
  StopPlaybackServices(SessionEndsBySignal());
  g_statusBar = nullptr;
  g_videoHost = nullptr;
  g_mainWindow = nullptr;
}

void MainWindow::EndSession() {
  // Nothing is closed or destroyed while a modal dialog waits in its loop: the shut-down destroys
  // windows (the YouTube dialog, then this one with its children), and a modal dialog lives on
  // the stack of the code inside ShowModal, as a child of its owner. The dialogs end within a few
  // loop turns; one that does not delays the save at most this long.
  constexpr int kSaveDespiteDialogsMs = 2000;
  EndModalDialogsThen(
      [this] {
        RunShutdownSteps();
        Close(true);
      },
      kSaveDespiteDialogsMs, [this] { RunShutdownSteps(); });
}

void MainWindow::OnMenuCommand(wxCommandEvent& event) {
  HandleCommand(event.GetId(), event.GetExtraLong());
}

void MainWindow::OnMenuOpen(wxMenuEvent& event) {
  // The recent-files submenu is rebuilt while its parent opens, never while it is itself shown.
  wxMenuBar* bar = GetMenuBar();
  if (bar && !event.IsPopup() && event.GetMenu() == bar->GetMenu(0)) UpdateRecentFilesMenu(bar);
  event.Skip();
}

void MainWindow::RefreshStatusWhilePlaying(bool playing) {
  if (shutDown_) return;
  if (!playing) {
    statusTimer_.Stop();
  } else if (IsVideoMode()) {
    // The video engine changes its state on its own thread (a load that starts playing, an
    // end): the bar looks at it four times a second.
    if (!statusTimer_.IsRunning() || statusTimer_.IsOneShot()) statusTimer_.Start(kVideoStatusPeriodMs);
  } else {
    // Each refresh (UpdateStatusBar calls back here) aims the next at the coming second, from
    // where a seek or a tempo change has just put the position.
    statusTimer_.StartOnce(MsUntilNextStatusSecond());
  }
}

void MainWindow::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case IDT_STATUS:
      UpdateStatusBar();
      KeepResumePositionFresh(NowMs());
      break;
    case IDT_BATCH_OPEN:
      BatchOpen();
      break;
    case IDT_HIDE_CURSOR:
      OnCursorTimer();
      break;
    case IDT_SAVE_PLAYLIST:
      SavePlaylistInBackground();
      break;
    case IDT_SCHEDULER:
      CheckScheduledEvents();
      break;
    case IDT_SCHEDULE_END:
      OnScheduleEndTimer();
      break;
    default:
      break;
  }
}

void MainWindow::OnSize(wxSizeEvent& event) {
  // The status bar lays itself out; the video host fills the rest when not minimised.
  if (keyTarget_ && !IsIconized()) {
    const wxSize client = GetClientSize();
    keyTarget_->SetSize(0, 0, client.GetWidth(), client.GetHeight());
    if (g_videoHost) g_videoHost->SetSize(0, 0, client.GetWidth(), client.GetHeight());
  }
  event.Skip();
}

void MainWindow::OnClose(wxCloseEvent&) {
  RemoveTrayIcon();
  RunShutdownSteps();
  Destroy();
}

void MainWindow::OnHandover(const HandoverMessage& message, bool beforeWindow) {
  if (message.kind == kHandoverComeForward) {
    RestoreFromTray();
    return;
  }
  if (message.kind != kHandoverFirstPath && message.kind != kHandoverNextPath) return;
  if (!PathExists(message.path) && !IsCdItem(message.path)) return;
  // Starts launched with this one (before its window existed) join its playlist, however late
  // their message arrives.
  const bool launchedTogether =
      message.sender.started >= 0 && message.sender.started < togetherUntilSinceBoot_;
  // A selection's starts follow each other closely, however long the first took to make its
  // window: each one that joins lets the next made soon after it join too.
  if (launchedTogether) {
    togetherUntilSinceBoot_ =
        std::max(togetherUntilSinceBoot_, message.sender.started + kTogetherGapSeconds);
  }
  const bool startingUp =
      beforeWindow || launchedTogether || NowMs() - startTickMs_ < kBatchDelayMs;
  RunScan(
      [path = message.path] {
        ScanResult given;
        AppendGivenPath(path, given.items);
        return given;
      },
      [this, startingUp, sender = message.sender](ScanResult given) {
        if (given.items.empty()) return;
        if (!DisableBatchDelay && JoinsStartedPlaylist(sender, startingUp)) {
          JoinStartedPlaylist(sender, std::move(given.items));
          return;
        }
        // Other hand-overs gather, then play.
        pendingStarts_.push_back({sender, std::move(given.items)});
        batchTimer_.StartOnce(DisableBatchDelay ? 1 : kBatchDelayMs);
      });
}

bool MainWindow::JoinsStartedPlaylist(const StartOrder& sender, bool startingUp) {
  if (PlaylistItems().empty()) return false;
  const bool unchanged = !startedRuns_.empty() && startedRunsChanges_ == PlaylistChanges();
  if (startingUp && !unchanged) {
    // The playlist this start was given (or restored): the first of the starts made together.
    startedRuns_ = {{ThisStart(), PlaylistItems().size()}};
    startedRunsChanges_ = PlaylistChanges();
    playlistMadeSinceBoot_ = createdSinceBoot_;
    return true;
  }
  // A start made before the playlist was made was launched with those that made it.
  return startingUp || (unchanged && sender.started >= 0 && sender.started < playlistMadeSinceBoot_);
}

void MainWindow::JoinStartedPlaylist(const StartOrder& sender, ItemList items) {
  const size_t at = AddStartRun(startedRuns_, sender, items.size());
  const bool playingFirst = CurrentIndex() == 0;
  const size_t first = InsertIntoPlaylist(at, std::move(items));
  startedRunsChanges_ = PlaylistChanges();
  // The files of a selection play from the first, as they would had every start been on time.
  if (first == 0 && playingFirst) PlayIndex(0, true);
}

void MainWindow::BatchOpen() {
  batchTimer_.Stop();
  if (pendingStarts_.empty()) return;
  std::vector<PendingStart> starts = std::exchange(pendingStarts_, {});
  std::stable_sort(starts.begin(), starts.end(), [](const PendingStart& a, const PendingStart& b) {
    return MadeBefore(a.start, b.start);
  });
  std::vector<StartRun> runs;
  ItemList given;
  for (PendingStart& start : starts) {
    runs.push_back({start.start, start.items.size()});
    given.insert(given.end(), std::make_move_iterator(start.items.begin()),
                 std::make_move_iterator(start.items.end()));
  }
  if (LoadFolder && given.size() == 1) {
    // The file's folder is listed on the scan worker, as big folders take long to read.
    RunScan(
        [file = std::move(given.front())] {
          ScanResult listed;
          listed.start = ListFolderOf(file, listed.items);
          return listed;
        },
        [this](ScanResult listed) { PlayHandedOver(std::move(listed.items), listed.start, {}); });
    return;
  }
  PlayHandedOver(std::move(given), 0, std::move(runs));
}

void MainWindow::PlayHandedOver(std::vector<std::wstring> items, int startIndex,
                                std::vector<StartRun> runs) {
  ReplacePlaylist(std::move(items));
  // Starts made until now, whose files are still on their way, join this playlist.
  startedRuns_ = std::move(runs);
  startedRunsChanges_ = PlaylistChanges();
  playlistMadeSinceBoot_ = SecondsSinceBoot();
  PlayIndex(startIndex, true);
  if (BringToFront) RestoreFromTray();
}

// The engine leaves the mouse over the video to the host: a double click toggles fullscreen, the
// right button opens the video's menu, a move shows the cursor of a fullscreen video at once.
void MainWindow::BindVideoMouse() {
  g_videoHost->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {
    if (IsVideoShown()) PostCommand(IDM_FULLSCREEN);
  });
  g_videoHost->Bind(wxEVT_RIGHT_UP, [](wxMouseEvent&) {
    if (IsVideoShown()) ShowVideoPopupMenu();
  });
  g_videoHost->Bind(wxEVT_MOTION, [](wxMouseEvent& event) {
    ShowCursorOverVideo();
    event.Skip();
  });
}

void MainWindow::FocusKeyTarget() {
  if (keyTarget_) keyTarget_->SetFocus();
}

wxStatusBar* MainWindow::OnCreateStatusBar(int number, long style, wxWindowID id,
                                           const wxString& name) {
  auto* bar = new AccessibleStatusBar(this, id, style, name);
  bar->SetFieldsCount(number);
  return bar;
}

