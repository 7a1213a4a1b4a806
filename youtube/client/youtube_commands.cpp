/*
 * Runs the Help menu's YouTube commands with one pattern: blocking work goes to a yt-dlp worker
 * through OnWorkerThenShow, and its result is posted back with CallAfter, where the message box is
 * shown on the UI thread. The self-test runs yt-dlp's version command bounded in time and output,
 * then reports the cleaned version with the video engine's state and the log path. Cache clearing
 * asks first on the UI thread, clears on a worker, then reports the counts.
 */
#include "youtube/client/youtube_commands.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <string>

#include "app/app_globals.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/text/outside_text.h"
#include "playback/video/video_engine.h"
#include "youtube/ytdlp/audio_cache.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

constexpr std::chrono::seconds kVersionBound{10};
constexpr size_t kMaxVersionChars = 64;

// Runs `work` on a yt-dlp worker, then `show` with its result on the UI thread.
template <class Result, class Work, class Show>
void OnWorkerThenShow(Work work, Show show) {
  // The lambda is mutable so the moved-in `work` and `show` can be moved again into the posted
  // call.
  StartYtdlpWorker([work = std::move(work), show = std::move(show)]() mutable {
    Result result = work();
    // When the application object is gone the result is dropped and nothing is shown.
    if (wxTheApp) wxTheApp->CallAfter([show = std::move(show), result = std::move(result)] { show(result); });
  });
}

void ShowBox(const std::wstring& text, const char* captionKey, long icon, wxWindow* owner) {
  wxMessageBox(wxString(text), wxString(Tr(captionKey)), wxOK | icon, owner);
}

std::string VersionText(const YtdlpResult& run) {
  std::string version = run.output;
  // Trailing newlines, carriage returns and blanks are taken off before cleaning, which then
  // bounds the text at 64 characters.
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r' || version.back() == ' ')) {
    version.pop_back();
  }
  return tb::text::CleanOutsideText(version, kMaxVersionChars);
}

void ShowTestResult(const YtdlpResult& run) {
  // A failed run and a run whose output trims to nothing both lead to the "failed to run" box.
  const std::string version = run.Ok() ? VersionText(run) : std::string();
  if (version.empty()) {
    return ShowBox(Tr("The YouTube extractor was found but failed to run. Please reinstall Tallowbrook."),
                   "Test YouTube playback", wxICON_ERROR, GetMessageBoxOwner());
  }
  const std::wstring text =
      Tr("The YouTube extractor is working.\n\n") + Tr("Version: ") + Utf8ToWide(version) + L"\n" +
      Tr("Video engine: ") + Tr(IsVideoEngineAvailable() ? "available" : "not available") + L"\n\n" +
      Tr("If a YouTube video still fails, check the log file at:\n") + ShownText(GetLogFilePath());
  ShowBox(text, "Test YouTube playback", wxICON_INFORMATION, GetMessageBoxOwner());
}

}  // namespace

void TestYouTubePlayback() {
  if (!IsYtdlpAvailable()) {
    return ShowBox(Tr("The YouTube extractor was not found. Please reinstall Tallowbrook."),
                   "Test YouTube playback", wxICON_WARNING, GetMessageBoxOwner());
  }
  OnWorkerThenShow<YtdlpResult>(
      [] {
        YtdlpLimits limits;
        // The run is bounded to 10 seconds and 4096 bytes of output, ample for a version line.
        limits.timeout = kVersionBound;
        limits.maxOutputBytes = 4096;
        return RunYtdlp(VersionArguments(), limits);
      },
      [](const YtdlpResult& run) {
        // A cancelled run shows nothing at all.
        if (run.status != YtdlpStatus::kCancelled) ShowTestResult(run);
      });
}

void ConfirmAndClearYouTubeCache(wxWindow* owner) {
  // Bytes become megabytes by dividing by 1048576: 5242880 bytes is shown as "5.0 MB".
  const double megabytes = static_cast<double>(GetCacheSize()) / 1048576.0;
  const wxString question =
      wxString::Format("%s\n\n%.1f MB", wxString(Tr("Clear all cached YouTube audio?")), megabytes);
  if (wxMessageBox(question, wxString(Tr("Clear YouTube cache")), wxYES_NO | wxICON_QUESTION,
                   owner) != wxYES) {
    return;
  }
  // The weak reference goes null if `owner` is destroyed during the clearing; the box then falls
  // back to the usual owner.
  wxWeakRef<wxWindow> asker(owner);
  OnWorkerThenShow<CacheClearing>([] { return ClearYouTubeCache(); },
                                  [asker](const CacheClearing& cleared) {
    wxString text = wxString::Format(wxString(Tr("Removed %d cached files.")), cleared.removed);
    if (cleared.failed > 0) {
      text += "\n" + wxString::Format(wxString(Tr("%d cached files could not be removed.")), cleared.failed);
    }
    // Any file that could not be removed turns the information icon into a warning.
    ShowBox(text.ToStdWstring(), "Clear YouTube cache", cleared.failed > 0 ? wxICON_WARNING : wxICON_INFORMATION,
            asker ? asker.get() : GetMessageBoxOwner());
  });
}

}  // namespace tb::youtube
