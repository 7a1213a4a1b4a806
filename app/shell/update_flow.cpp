#include "app/shell/update_flow.h"

#include <stdlib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/shell/main_window.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/speech/screen_reader.h"
#include "platform/text/outside_text.h"
#include "resources/dialog_995_update_progress.h"
#include "update/download.h"
#include "update/install.h"
#include "update/release_check.h"

namespace {

namespace fs = std::filesystem;
using tb::update::ArchiveListing;
using tb::update::ArchiveProblem;
using tb::update::DownloadError;
using tb::update::DownloadResult;
using tb::update::UpdateInfo;

constexpr int kStartupCheckDelayMs = 3000;
constexpr int64_t kUnknownTotalStep = 1 << 20;  // bytes between two refreshes without a length

// The flow's job on the task runner: the check, then the download and the archive's check. Its
// report runs on the UI thread while its token is wanted.
struct Worker {
  TaskToken token;                  // dropped once the flow has stopped
  std::atomic<bool> cancel{false};  // Cancel in the dialog, or the flow stopping
  std::atomic<int64_t> done{0};     // bytes received
  std::atomic<int64_t> total{0};    // bytes expected, 0 when unknown
};

// All of this belongs to the UI thread.
std::shared_ptr<Worker> g_worker;      // the flow's running worker, null when none
wxDialog* g_progressDialog = nullptr;  // Downloading Update while it is open
std::string g_workFolder;              // the private folder of the download, "" when none
TaskToken g_checks;                    // the release checks, which may run side by side

class StartupCheckTimer : public wxTimer {
  void Notify() override { StartUpdateCheck(true); }
};
StartupCheckTimer* g_startupTimer = nullptr;

void EndFlow() { tb::update::EndUpdateFlow(); }

void RemoveWorkFolder() {
  if (g_workFolder.empty()) return;
  std::error_code error;
  fs::remove_all(g_workFolder, error);
  g_workFolder.clear();
}

// A screen reader reads a box whole as it opens: the news before it is said only where none runs,
// else it would be heard twice.
void SayBeforeItsBox(const std::string& news) {
  if (!ScreenReaderRuns()) Speak(news, true);
}

void ShowBox(const std::wstring& text, const char* captionKey, long icon) {
  wxMessageBox(wxString(text), wxString(Tr(captionKey)), wxOK | icon, GetMessageBoxOwner());
}

// The flow's jobs, one at a time; after the last one, the removal of the folder of a flow that
// stopped while its job still wrote there.
const TaskLane& FlowLane() {
  static const TaskLane* lane = new TaskLane;
  return *lane;
}

// Runs `work` as the flow's job; what it returns then runs on the UI thread, unless the flow
// was stopped meanwhile.
void RunOnWorker(std::function<std::function<void()>(Worker&)> work) {
  auto worker = std::make_shared<Worker>();
  g_worker = worker;
  RunTaskIn(
      FlowLane(),
      worker->token, [worker, work = std::move(work)](TaskStop) { return work(*worker); },
      [worker](const std::function<void()>& report) {
        if (g_worker != worker) return;
        g_worker.reset();
        report();
      });
}

// The running build as the question shows it: "1.0.0 (49e2490)".
std::wstring RunningBuildText() {
  const tb::update::BuildIdentity running = tb::update::RunningBuild();
  return Utf8ToWide(running.version + " (" + running.commit + ")");
}

std::wstring ReleaseText(const UpdateInfo& info) {
  std::wstring text = Tr("A new version of Tallowbrook is available!") + L"\n\n" +
                      Tr("Current version: ") + RunningBuildText() + L"\n" + Tr("Latest version: ") +
                      Utf8ToWide(tb::text::CleanOutsideText(info.version));
  if (!info.commit.empty()) text += L" (" + Utf8ToWide(info.commit.substr(0, 7)) + L")";
  return text;
}

// The release notes as plain lines, each cleaned, within the bound of a long text.
std::wstring NotesText(const std::string& notes) {
  std::istringstream lines(tb::update::PlainReleaseNotes(notes));
  std::string shown;
  for (std::string line; std::getline(lines, line);) {
    line = tb::text::CleanOutsideText(line, tb::text::kMaxLongTextChars);
    if (line.empty()) continue;
    if (shown.size() + line.size() > tb::text::kMaxLongTextChars) {
      shown += "…";
      break;
    }
    if (!shown.empty()) shown += '\n';
    shown += line;
  }
  return Utf8ToWide(shown);
}

bool AskToUpdate(const UpdateInfo& info) {
  wxMessageDialog question(GetMessageBoxOwner(),
                           wxString(ReleaseText(info) + L"\n\n" +
                                    Tr("Do you want to download and install the update?")),
                           wxString(Tr("Update Available")), wxYES_NO | wxYES_DEFAULT | wxICON_INFORMATION);
  const std::wstring notes = NotesText(info.notes);
  if (!notes.empty()) question.SetExtendedMessage(wxString(Tr("Release notes:") + L"\n" + notes));
  return question.ShowModal() == wxID_YES;
}

// The executable's own file name ("tallowbrook"), "" when unknown.
std::string ProgramFileName() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  return fs::path(path).filename().string();
}

void CancelDownload() {
  if (g_worker) g_worker->cancel = true;
}

void CloseProgressDialog() {
  if (!g_progressDialog) return;
  g_progressDialog->Destroy();
  g_progressDialog = nullptr;
  if (auto* window = static_cast<MainWindow*>(g_mainWindow)) window->FocusKeyTarget();
}

// The dialog stays until the worker reports, also after Cancel.
void OpenProgressDialog() {
  auto* dialog = new wxDialog;
  if (!BuildDialog(dialog, g_mainWindow, kUpdateProgressDialog)) {
    dialog->Destroy();
    ShowBox(Tr("Starting download..."), "Update", wxICON_INFORMATION);
    return;
  }
  dialog->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { CancelDownload(); }, wxID_CANCEL);
  dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
    CancelDownload();
    if (!event.CanVeto()) {
      event.Skip();
      return;
    }
    event.Veto();
  });
  g_progressDialog = dialog;
  dialog->Show();
  if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL)) cancel->SetFocus();
}

void RefreshProgress(const Worker& worker) {
  if (!g_progressDialog) return;
  const int64_t done = worker.done;
  const int64_t total = worker.total;
  const int percent = total > 0 ? static_cast<int>(std::min<int64_t>(100, done * 100 / total)) : 0;
  if (auto* bar = DialogControl<wxGauge>(g_progressDialog, IDC_UPDATE_PROGRESS_BAR)) bar->SetValue(percent);
  if (auto* text = DialogControl<wxStaticText>(g_progressDialog, IDC_UPDATE_PROGRESS_TEXT)) {
    text->SetLabel(wxString::Format(wxString(Tr("Downloading: %.1f MB / %.1f MB (%d%%)")),
                                    static_cast<double>(done) / 1048576.0,
                                    static_cast<double>(total) / 1048576.0, percent));
  }
}

// Writes the script that replaces this copy once the program has ended, starts it and closes
// the program. False (with the reason shown) when nothing was started.
bool Install(const DownloadResult& download, const ArchiveListing& listing) {
  tb::update::InstallPlan plan;
  plan.copyFolder = WideToPath(GetExeFolder());
  plan.programName = ProgramFileName();
  plan.archive = download.path;
  plan.sha256 = download.sha256;
  plan.root = listing.root;
  plan.workFolder = g_workFolder;
  plan.waitPid = getpid();
  const std::string parent = fs::path(plan.copyFolder).parent_path().string();
  if (plan.copyFolder.empty() || plan.copyFolder[0] != '/' || plan.programName.empty() ||
      access(parent.c_str(), W_OK) != 0 || access(plan.copyFolder.c_str(), W_OK) != 0) {
    ShowBox(Tr("The folder that holds this copy of Tallowbrook cannot be written to, so the update "
               "cannot be installed. Nothing was changed."),
            "Update Error", wxICON_ERROR);
    return false;
  }
  const std::string script = g_workFolder + "/update.sh";
  const std::string log = fs::path(WideToPath(GetLogFilePath())).parent_path().string() + "/update.log";
  if (!tb::update::WriteInstallScript(script, plan) || tb::update::StartInstallScript(script, log) < 0) {
    ShowBox(Tr("Failed to launch update script."), "Update Error", wxICON_ERROR);
    return false;
  }
  LogPrintf("UPDATE", "installing %s; the script's log is %s", download.path.c_str(), log.c_str());
  g_workFolder.clear();  // the script's now: it removes the folder
  // Closed once this report has returned, as the menu's Exit does.
  wxTheApp->CallAfter([] {
    if (g_mainWindow) g_mainWindow->Close(true);
  });
  return true;
}

void OnDownloadEnded(const DownloadResult& download, const ArchiveListing& listing) {
  CloseProgressDialog();
  if (download.error == DownloadError::Cancelled) {
    Speak(TrUtf8("Download cancelled."), true);
  } else if (download.error != DownloadError::None) {
    LogPrintf("UPDATE", "the download was refused: %s",
              tb::text::CleanOutsideText(download.reason).c_str());
    ShowBox(Tr(tb::update::DownloadErrorText(download.error)), "Error", wxICON_ERROR);
  } else if (listing.problem != ArchiveProblem::None) {
    LogPrintf("UPDATE", "the downloaded archive was refused: %s",
              tb::update::ArchiveProblemText(listing.problem));
    ShowBox(Tr(tb::update::ArchiveProblemText(listing.problem)), "Update Error", wxICON_ERROR);
  } else if (Install(download, listing)) {
    return;  // the program closes; the flow ends with it
  }
  RemoveWorkFolder();
  EndFlow();
}

void StartDownload(const UpdateInfo& info) {
  std::string folder = (fs::temp_directory_path() / (std::string(tb::update::kDownloadFolderPrefix) + "XXXXXX")).string();
  if (mkdtemp(folder.data()) == nullptr) {
    ShowBox(Tr("Failed to download update."), "Error", wxICON_ERROR);
    EndFlow();
    return;
  }
  g_workFolder = folder;
  OpenProgressDialog();
  const std::string program = ProgramFileName();
  RunOnWorker([info, folder, program](Worker& worker) -> std::function<void()> {
    int lastPercent = -1;
    int64_t lastDone = 0;
    const auto progress = [&worker, &lastPercent, &lastDone](int64_t done, int64_t total) {
      worker.done = done;
      worker.total = total;
      const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
      if (percent != lastPercent || (total == 0 && done - lastDone >= kUnknownTotalStep)) {
        lastPercent = percent;
        lastDone = done;
        PostWhileWanted(worker.token, [] {
          if (g_worker) RefreshProgress(*g_worker);
        });
      }
      return !worker.cancel;
    };
    const DownloadResult download = tb::update::DownloadAsset(info, folder, progress, &worker.cancel);
    ArchiveListing listing;
    if (download.error == DownloadError::None) listing = tb::update::CheckArchive(download.path, program);
    return [download, listing] { OnDownloadEnded(download, listing); };
  });
}

void SayFlowRunning() {
  ShowBox(Tr("An update is already in progress."), "Check for Updates", wxICON_INFORMATION);
}

// Every check's result is its own: the start-up check's and the user's may both arrive.
void OnCheckResult(const UpdateInfo& info) {
  if (!info.error.empty()) {
    LogPrintf("UPDATE", "the release check failed: %s",
              tb::text::CleanOutsideText(info.reason).c_str());
    if (!info.silent) ShowBox(Utf8ToWide(info.error), "Check for Updates", wxICON_ERROR);
    return;
  }
  if (!info.available) {
    if (!info.silent) {
      SayBeforeItsBox(TrUtf8("No updates available. You are running the latest version."));
      ShowBox(Tr("No updates available. You are running the latest version."), "Check for Updates",
              wxICON_INFORMATION);
    }
    return;
  }
  if (!tb::update::TryBeginUpdateFlow()) {
    if (!info.silent) SayFlowRunning();
    return;
  }
  SayBeforeItsBox(TrUtf8("Update available. ") + tb::text::CleanOutsideText(info.version));
  if (IsInstalledCopy()) {
    ShowBox(ReleaseText(info) + L"\n\n" +
                Tr("This copy was installed by a package: update it with the system's package manager."),
            "Update Available", wxICON_INFORMATION);
    EndFlow();
    return;
  }
  const bool yes = AskToUpdate(info);
  if (!g_mainWindow) return;  // the program ended while it asked
  if (!yes) {
    EndFlow();
    return;
  }
  StartDownload(info);
}

}  // namespace

void StartUpdateFlowAtStart(const std::string& previousResult) {
  if (previousResult == tb::update::kUpdateInstalled) {
    SpeakWide(wxString::Format(wxString(Tr("Tallowbrook was updated to version %s.")),
                               wxString::FromUTF8(tb::update::RunningBuild().version))
                  .ToStdWstring(),
              false);
  } else if (previousResult == tb::update::kUpdateFailed) {
    wxTheApp->CallAfter([] {
      ShowBox(Tr("The update could not be installed. This copy of Tallowbrook was not changed."),
              "Update Error", wxICON_WARNING);
    });
  }
  if (!IsInstalledCopy()) {
    const std::string copy = WideToPath(GetExeFolder());
    std::error_code error;
    const std::string temp = fs::temp_directory_path(error).string();
    RunTask(TaskToken(), [copy, temp](TaskStop) {
      if (const int removed = tb::update::ClearUpdateLeftovers(copy, temp)) {
        LogPrintf("UPDATE", "removed %d folders an unfinished update left", removed);
      }
    });
  }
  if (!CheckForUpdates) return;
  if (!g_startupTimer) g_startupTimer = new StartupCheckTimer;
  g_startupTimer->StartOnce(kStartupCheckDelayMs);
}

void StartUpdateCheck(bool silent) {
  if (!g_mainWindow) return;
  if (tb::update::UpdateFlowRunning()) {
    if (!silent) SayFlowRunning();
    return;
  }
  const tb::update::ReleaseSource source = tb::update::ConfiguredSource();
  RunTask(
      g_checks,
      [source, silent](TaskStop stop) {
        UpdateInfo info = tb::update::CheckRelease(source, tb::update::RunningBuild(), &stop);
        info.silent = silent;
        return info;
      },
      [](const UpdateInfo& info) { OnCheckResult(info); });
}

void StopUpdateFlow() {
  g_checks.Drop();
  delete g_startupTimer;
  g_startupTimer = nullptr;
  g_progressDialog = nullptr;
  if (std::shared_ptr<Worker> worker = std::exchange(g_worker, nullptr)) {
    worker->cancel = true;
    worker->token.Drop();
    // The job may still be writing into the folder: it goes once the job has returned (its
    // requests end within about 50 ms of the cancel), with the session end's join. A job caught
    // in a slow write past that bound leaves it to the next start's clearing.
    if (!g_workFolder.empty() &&
        RunTaskIn(FlowLane(), TaskToken(), [folder = std::exchange(g_workFolder, {})](TaskStop) {
          std::error_code error;
          fs::remove_all(folder, error);
        })) {
      EndFlow();
      return;
    }
  }
  RemoveWorkFolder();
  EndFlow();
}
