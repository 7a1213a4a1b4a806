// Program entry: the hand-over to a running instance, then the start-up steps, the main window
// and the event loop. The hand-over runs before the toolkit starts, so a second start needs no
// display and opens no window.
#include "app/shell/program_entry.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/file_associations.h"
#include "app/held_message_boxes.h"
#include "app/log.h"
#include "app/path_text.h"
#include "app/settings.h"
#include "app/shell/exception_guard.h"
#include "app/shell/key_router.h"
#include "app/shell/main_window.h"
#include "app/shell/message_boxes.h"
#include "app/shell/modal_dialogs.h"
#include "app/shell/options_dialog.h"
#include "app/shell/playback_services.h"
#include "app/shell/saved_state.h"
#include "app/shell/session_end.h"
#include "app/shell/update_flow.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_builds.h"
#include "library/store/database.h"
#include "platform/audio/ffmpeg_binding.h"
#include "platform/ini/ini.h"
#include "platform/speech/screen_reader.h"
#include "platform/speech/speech.h"
#include "playback/media_open.h"
#include "playback/open_commands.h"
#include "playback/playlist.h"
#include "playback/playlist_files.h"
#include "playback/scan_worker.h"
#include "playback/soundfont_load.h"
#include "playback/transport.h"
#include "update/install.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace {

std::vector<std::wstring> g_commandLinePaths;
std::vector<std::wstring> g_tooLongPaths;  // named on the command line, refused
bool g_holdsInstanceLock = false;

// The listener starts long before the main window exists: what other starts hand over until then
// waits here, in arrival order, and everything after goes straight to the window.
std::mutex g_handoverLock;
std::vector<HandoverMessage> g_earlyHandovers;
MainWindow* g_handoverWindow = nullptr;

// On the listener's thread.
void ReceiveHandover(const HandoverMessage& message) {
  std::lock_guard<std::mutex> guard(g_handoverLock);
  MainWindow* window = g_handoverWindow;
  if (!window) {
    g_earlyHandovers.push_back(message);
    return;
  }
  window->CallAfter([window, message] { window->OnHandover(message, false); });
}

// From now on hand-overs go to `window`; gives those that came before it.
std::vector<HandoverMessage> TakeEarlyHandovers(MainWindow* window) {
  std::lock_guard<std::mutex> guard(g_handoverLock);
  g_handoverWindow = window;
  return std::move(g_earlyHandovers);
}

std::wstring TooLongPathText(const std::wstring& path) {
  return Tr("Path too long to open:") + L" " + ShownText(FileNameFromPath(path));
}

// A start without a window tells the user itself: spoken, and written for a terminal.
void ReportTooLongPaths(const std::vector<std::wstring>& paths) {
  InitTranslations();
  const std::string language =
      IniReadString(WideToPath(GetIniPath()), "General", "Language", "", 8);
  SetLanguage(language.empty() ? GetDefaultLanguage().c_str() : language.c_str());
  for (const std::wstring& path : paths) {
    const std::string text = WideToUtf8(TooLongPathText(path));
    std::fprintf(stderr, "%s\n", text.c_str());
    SpeechSay(text, true, GetLanguage());
  }
  SpeechClose();
}

// Kind 1 for the first path, kind 2 for each further one; "come forward" without paths.
std::vector<HandoverMessage> HandoverMessagesFor(const std::vector<std::wstring>& paths) {
  std::vector<HandoverMessage> messages;
  for (const std::wstring& path : paths) {
    messages.push_back({messages.empty() ? kHandoverFirstPath : kHandoverNextPath, path});
  }
  if (messages.empty()) messages.push_back({kHandoverComeForward, L""});
  return messages;
}

// GTK looks for OpenGL as it opens the display, loading the GL driver, which probes every
// processor: a few hundred milliseconds on the way to the window and the first sound, for
// nothing, as no widget of ours draws with OpenGL (the video engine makes its own context). A
// GDK_GL the user set is left as it is, and ours is not passed on to programs started later.
bool g_toolkitGlSkipped = false;

void SkipToolkitGlProbe() {
  if (std::getenv("GDK_GL") == nullptr) g_toolkitGlSkipped = setenv("GDK_GL", "disable", 0) == 0;
}

void EndToolkitGlProbeSkip() {
  if (g_toolkitGlSkipped) unsetenv("GDK_GL");  // GTK read it while it started
  g_toolkitGlSkipped = false;
}

// An item the sound engine plays alone, with no video to show and no connection to wait for. A
// MIDI file's SoundFont starts loading on its worker while the toolkit makes the window.
bool PlaysWithoutWindow(const std::wstring& item) {
  return !IsUrl(item) && !IsVideoExtension(item);
}

// A path the command line names that is taken as it stands: no playlist file to read, no folder
// to list.
bool IsPlainItem(const std::wstring& path) {
  if (IsCdItem(path)) return true;
  std::error_code error;
  return !IsPlaylistFile(path) && std::filesystem::is_regular_file(FsPath(path), error);
}

// The local file the session will play first, when the start can tell: the first one given, or
// with nothing given the restored session's. Before the effect settings are read.
std::wstring FirstItemToPrepare() {
  if (g_commandLinePaths.empty()) {
    return RememberState ? SavedCurrentItem(StartupSettings()) : std::wstring();
  }
  const std::wstring& first = g_commandLinePaths.front();
  return IsPlainItem(first) && !IsCdItem(first) ? first : std::wstring();
}

// How long a start that plays a MIDI file first holds the toolkit back for the file's SoundFont.
constexpr std::chrono::milliseconds kFontWaitBeforeToolkit(300);

// The parts that need no window start once, before the toolkit on a start that plays what the
// command line names, else as the toolkit runs; false when the sound engine would not start.
bool g_servicesTried = false;
bool g_servicesStarted = false;

bool StartServicesOnce() {
  if (!std::exchange(g_servicesTried, true)) {
    g_servicesStarted = StartPlaybackServices(FirstItemToPrepare());
  }
  return g_servicesStarted;
}

// What the command line names is taken once: given at once when it goes to the playlist as it
// stands (no scan), heard before the window when then every item plays without one, and the
// first of those plays as it is taken.
bool g_commandLineTaken = false;
bool g_givenAtOnce = false;
bool g_heardBeforeWindow = false;

void TakeCommandLine() {
  if (std::exchange(g_commandLineTaken, true)) return;
  g_givenAtOnce = !g_commandLinePaths.empty() && LoadCommandLineFiles(g_commandLinePaths);
  // Every item counts, as one that fails to open gives way to the next at once.
  g_heardBeforeWindow = g_givenAtOnce && std::ranges::all_of(PlaylistItems(), PlaysWithoutWindow);
  if (g_heardBeforeWindow) PlayIndex(0, true);
}

// The toolkit takes a few hundred milliseconds to start on a busy machine, and the window as
// long again: a start that names only files the sound engine plays alone opens the engine and
// the first of them before either, so the first sound waits for neither. What they have to show
// in a box waits for the toolkit.
void PlayCommandLineBeforeToolkit() {
  if (g_commandLinePaths.empty() || !TakenAsTheyStand(g_commandLinePaths) ||
      !std::ranges::all_of(g_commandLinePaths, PlaysWithoutWindow)) {
    return;
  }
  HoldMessageBoxes();
  if (!StartServicesOnce()) return;
  TakeCommandLine();
  // A first MIDI item plays before the toolkit when its font comes within moments, as Debian's
  // General MIDI font does; a large font goes on loading while the toolkit starts.
  SettleSoundFontLoadWithin(kFontWaitBeforeToolkit);
}

// A start that played before the toolkit and then found no toolkit leaves nothing running, and
// nothing that posts to the application as it is torn down (the saved session's reading).
void EndStartWithoutToolkit() {
  DropScans();
  if (g_servicesStarted) {
    StopEffectBuilds();
    CloseDatabase();
    StopPlaybackServices();
  }
  ShutdownSoundFontLoad();
}

class TallowbrookApp : public GuardedApp {
 public:
  bool Initialize(int& argc, wxChar** argv) override;
  bool OnInit() override;
  int OnExit() override;
};

// Before the toolkit starts: the settings are read, the first item's SoundFont starts loading,
// and what the command line names may start playing. The application object exists already, so
// what workers post reaches the event loop.
bool TallowbrookApp::Initialize(int& argc, wxChar** argv) {
  InitTranslations();
  LoadSettings();
  if (g_commandLinePaths.empty()) StartReadingSessionState();
  PrepareToOpen(FirstItemToPrepare());
  PlayCommandLineBeforeToolkit();
  if (GuardedApp::Initialize(argc, argv)) return true;
  EndStartWithoutToolkit();
  return false;
}

bool TallowbrookApp::OnInit() {
  EndToolkitGlProbeSkip();
  const std::string updateResult = tb::update::TakeUpdateResult();
  SetAppName("Tallowbrook");
  SetClassName("Tallowbrook");
  g_set_prgname("tallowbrook");
  gdk_set_program_class("Tallowbrook");
  // The toolkit set the user's locale; numbers are always read and written the C way.
  std::setlocale(LC_NUMERIC, "C");

  if (RegisterFileTypes) ChangeFileTypesInBackground(true, nullptr);
  InstallFileTypeRegistration(ChangeFileTypesInBackground);
  LocateYtdlpAtStart();
  LoadToolkitTranslations();
  InstallMessageBoxAccess();
  TrackModalDialogs();
  WatchScreenReader();
  GiveTableCellsEmptyHeaderLists();
  FillFileChooserListsOnceActive();
  ShowHeldMessageBoxes();
  if (!StartServicesOnce()) {
    ShutdownSoundFontLoad();
    return false;
  }
  // A first item that waits for its SoundFont plays now if the font came while the toolkit
  // started.
  SettleFinishedSoundFontLoad();
  // A sound is heard while the toolkit makes the window; a video waits for the window it shows in.
  TakeCommandLine();
  MainWindow* window = MainWindow::Create();
  // A first item still waiting for its SoundFont plays now if the font came while the window
  // was made, not once the window has been drawn.
  SettleFinishedSoundFontLoad();
  InstallKeyRouter();
  for (const HandoverMessage& message : TakeEarlyHandovers(window)) {
    window->OnHandover(message, true);
  }
  SetSessionEndActions(
      [] {
        if (auto* main = static_cast<MainWindow*>(g_mainWindow)) main->EndSession();
        else FinishProcess(0);  // closed already: only what is queued remains to be saved
      },
      [] {
        if (auto* main = static_cast<MainWindow*>(g_mainWindow)) main->RunShutdownSteps();
      });
  window->Show();
  window->FocusKeyTarget();
  StartUpdateFlowAtStart(updateResult);
  // FFmpeg is loaded once the window is up, so the first file opened from it does not wait.
  tb::audio::BindFfmpegInBackground();
  // Before the window is first drawn, which the first sound need not wait for.
  if (g_givenAtOnce && !g_heardBeforeWindow) PlayIndex(0, true);
  for (const std::wstring& path : g_tooLongPaths) SpeakWide(TooLongPathText(path), false);
  if (SettingsFileUnreadable()) {
    SpeakWide(Tr("The settings file cannot be read or written, so no setting will be saved:") +
                  L" " + ShownText(g_iniPath),
              false);
  }
  // After the scans of what was given: the last session's playlist when they gave nothing.
  RunGuarded("saved playlist", [] { LoadSessionState(); });
  return true;
}

int TallowbrookApp::OnExit() {
  UninstallKeyRouter();
  return wxApp::OnExit();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TallowbrookApp);

std::vector<std::wstring> ExistingPathArguments(int argc, char** argv,
                                                std::vector<std::wstring>* tooLong) {
  std::vector<std::wstring> paths;
  for (int i = 1; i < argc; ++i) {
    if (IsCdItem(PathToWide(argv[i]))) {  // a CD track is no file but is given like one
      paths.push_back(PathToWide(argv[i]));
      continue;
    }
    std::error_code error;
    const std::filesystem::path path(argv[i]);  // the argument's bytes, whatever the locale
    const bool exists = std::filesystem::exists(path, error);
    std::error_code absoluteError;
    const std::filesystem::path absolute = std::filesystem::absolute(path, absoluteError);
    if (absoluteError) continue;
    std::string normal = absolute.lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    // No file can be opened by a name the system refuses for its length.
    if (error == std::errc::filename_too_long || normal.size() >= PATH_MAX) {
      if (tooLong) tooLong->push_back(PathToWide(normal));
      continue;
    }
    if (!exists) continue;
    paths.push_back(PathToWide(normal));
  }
  return paths;
}

bool TakenAsTheyStand(const std::vector<std::wstring>& paths) {
  // A single file with Load Folder set stands for its folder, listed on the scan worker.
  const bool listsFolder = LoadFolder && paths.size() == 1;
  return !listsFolder && std::all_of(paths.begin(), paths.end(), IsPlainItem);
}

bool LoadCommandLineFiles(const std::vector<std::wstring>& paths) {
  if (TakenAsTheyStand(paths)) {
    ReplacePlaylist(paths);
    return true;
  }
  RunScan(
      [paths, loadFolder = LoadFolder] {
        ScanResult given;
        for (const std::wstring& path : paths) AppendGivenPath(path, given.items);
        if (loadFolder && given.items.size() == 1) {
          const std::wstring item = given.items.front();
          given.start = ListFolderOf(item, given.items);
        }
        return given;
      },
      [](ScanResult given) {
        ReplacePlaylistAndPlay(std::move(given.items), given.start);
      });
  return false;
}

int RunProgram(int argc, char** argv) {
  LogInit();
  const bool allowMultiple = StartupAllowsMultipleInstances();
  g_commandLinePaths = ExistingPathArguments(argc, argv, &g_tooLongPaths);
  const bool handoverWanted =
      !allowMultiple || !g_commandLinePaths.empty() || !g_tooLongPaths.empty();
  g_holdsInstanceLock = AcquireInstanceLock();
  if (!g_holdsInstanceLock && handoverWanted) {
    switch (HandOverWhenListening(HandoverMessagesFor(g_commandLinePaths))) {
      case HandoverOutcome::kDelivered:
        if (g_tooLongPaths.empty()) return 0;
        ReportTooLongPaths(g_tooLongPaths);
        return 1;
      case HandoverOutcome::kLockTaken:
        g_holdsInstanceLock = true;
        break;
      case HandoverOutcome::kNoListener:
        break;
    }
    ForgetStartupReading();  // the instance waited on may have saved as it closed
  }
  SkipToolkitGlProbe();  // before the listener's thread starts
  // Listening at once, before the slow start-up steps, lets starts made together find this one.
  if (g_holdsInstanceLock) StartInstanceServer(ReceiveHandover);
  InstallSessionEndSignals();
  const int loopResult = wxEntry(argc, argv);
  StopInstanceServer();
  return FinishProcess(loopResult);
}
