// Program entry: the hand-over to a running instance, then the start-up steps, the main window
// and the event loop. The hand-over runs before the toolkit starts, so a second start needs no
// display and opens no window.
#include "app/shell/program_entry.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <clocale>
#include <filesystem>

#include "app/log.h"
#include "app/saved_state.h"
#include "app/settings.h"
#include "app/shell/exception_guard.h"
#include "app/shell/key_router.h"
#include "app/shell/main_window.h"
#include "app/shell/message_boxes.h"
#include "app/single_instance.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/ini/ini.h"
#include "platform/speech/screen_reader.h"
#include "playback/open_commands.h"
#include "playback/playlist.h"

namespace {

std::vector<std::wstring> g_commandLinePaths;
bool g_holdsInstanceLock = false;

bool ReadAllowMultipleInstances() {
  return IniReadInt(WideToPath(GetIniPath()), "Playback", "AllowMultipleInstances", 0) != 0;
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

class TallowbrookApp : public GuardedApp {
 public:
  bool OnInit() override;
  int OnExit() override;
};

bool TallowbrookApp::OnInit() {
  SetAppName("Tallowbrook");
  SetClassName("Tallowbrook");
  g_set_prgname("tallowbrook");
  gdk_set_program_class("Tallowbrook");
  // The toolkit set the user's locale; numbers are always read and written the C way.
  std::setlocale(LC_NUMERIC, "C");

  InitTranslations();
  LoadSettings();
  LoadToolkitTranslations();
  InstallMessageBoxAccess();
  WatchScreenReader();
  RunGuarded("command line", [] { LoadCommandLineFiles(g_commandLinePaths); });

  MainWindow* window = MainWindow::Create();
  if (!window) {
    wxMessageBox(wxString(Tr("Failed to create window.")), "Tallowbrook", wxOK | wxICON_ERROR);
    return false;
  }
  InstallKeyRouter();
  if (g_holdsInstanceLock) {
    StartInstanceServer([window](const HandoverMessage& message) {
      window->CallAfter([window, message] { window->OnHandover(message); });
    });
  }
  window->Show();
  window->FocusKeyTarget();
  if (g_playlist.empty()) RunGuarded("saved playlist", [] { LoadSessionState(); });
  return true;
}

int TallowbrookApp::OnExit() {
  UninstallKeyRouter();
  return wxApp::OnExit();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TallowbrookApp);

std::vector<std::wstring> ExistingPathArguments(int argc, char** argv) {
  std::vector<std::wstring> paths;
  for (int i = 1; i < argc; ++i) {
    if (IsCdItem(PathToWide(argv[i]))) {  // a CD track is no file but is given like one
      paths.push_back(PathToWide(argv[i]));
      continue;
    }
    std::error_code error;
    const std::filesystem::path path(argv[i]);  // the argument's bytes, whatever the locale
    if (!std::filesystem::exists(path, error)) continue;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) continue;
    std::string normal = absolute.lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    paths.push_back(PathToWide(normal));
  }
  return paths;
}

void LoadCommandLineFiles(const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths) AppendGivenPath(path, g_playlist);
}

int RunProgram(int argc, char** argv) {
  LogInit();
  const bool allowMultiple = ReadAllowMultipleInstances();
  g_commandLinePaths = ExistingPathArguments(argc, argv);
  const bool handoverWanted = !allowMultiple || !g_commandLinePaths.empty();
  g_holdsInstanceLock = AcquireInstanceLock();
  if (!g_holdsInstanceLock && handoverWanted &&
      SendToRunningInstance(HandoverMessagesFor(g_commandLinePaths))) {
    return 0;
  }
  return wxEntry(argc, argv);
}
