/*
 * Keeps the single episode download manager, made at start or on first use. Its tasks are posted
 * to the UI thread and its texts are spoken, interrupting. Stopping cancels within a time bound,
 * then destroys the manager.
 */
#include "app/shell/podcast_downloads.h"

#include <wx/app.h>

#include <memory>

#include "app/log.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"

namespace {

std::unique_ptr<tb::online::DownloadManager> g_downloads;

}  // namespace

std::string PodcastDownloadsJournalFolder() { return WideToPath(GetDataFolder()); }

void StartPodcastDownloads() {
  // A second call keeps the existing manager, and leftover parts are removed only once.
  if (g_downloads) return;
  const std::string journals = PodcastDownloadsJournalFolder();
  // Runs before the manager exists, so only files an earlier run left are removed.
  tb::online::RemoveLeftoverParts(journals);
  g_downloads = std::make_unique<tb::online::DownloadManager>(
      [](std::function<void()> task) {
        if (wxTheApp) wxTheApp->CallAfter(std::move(task));
      },
      [](const std::wstring& text) { SpeakWide(text, true); }, tb::online::DownloadLimits(), 3,
      journals);
}

tb::online::DownloadManager& PodcastDownloads() {
  if (!g_downloads) StartPodcastDownloads();
  return *g_downloads;
}

void StopPodcastDownloads() {
  if (!g_downloads) return;
  // False when workers are still writing after the bound; the manager is destroyed anyway.
  if (!g_downloads->CancelAll(std::chrono::milliseconds(kDownloadsEndBoundMs))) {
    LogWrite("Podcasts", "downloads still writing at exit; their .part files go at the next start");
  }
  g_downloads.reset();
}
