#pragma once
// The episode download queue: at most three downloads at once, each a job of the task runner
// (DownloadEpisode), the rest waiting in order. Two jobs never write one path and a URL is
// never fetched twice at once: a job whose URL or final path is queued or running already, or
// whose final path exists, is dropped when it is queued. When the last download of the latest
// batch ends, one summary is spoken. The queue and the counters belong to the UI thread: workers
// report their end through the poster the owner installs, which runs the report there.
// At destruction every worker is cancelled and joined within a bound; none writes afterwards.
// The manager keeps a journal of its running downloads in a file of the program's own, locked
// while the manager lives, so that the NAME.part files of a run that was killed are removed at the
// next start, and neither another program's .part beside them nor those of a running instance.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online/episode_download.h"

namespace tb::online {

struct EpisodeJob {
  std::string url;
  std::string path;  // the final name
};

class DownloadManager {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  using Speaker = std::function<void(const std::wstring& text)>;
  // The journal goes into `journalFolder` (an existing folder); empty: no journal.
  DownloadManager(Poster post, Speaker speak, DownloadLimits limits = DownloadLimits(),
                  int maxConcurrent = 3, const std::string& journalFolder = {});
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // UI thread. Starts a batch (its counters begin again) of the jobs that are not dropped, and
  // returns how many that is.
  int Enqueue(const std::vector<EpisodeJob>& jobs);
  // Cancels the running downloads and drops the waiting ones; waits up to `bound` for the workers.
  // True when every worker ended within it.
  bool CancelAll(std::chrono::milliseconds bound);

  int Running() const { return static_cast<int>(active_.size()); }
  int Waiting() const { return static_cast<int>(pending_.size()); }

  // The summary spoken when a batch ends (translated).
  static std::wstring Summary(int total, int completed, int failed, bool lastSucceeded);

 private:
  struct Worker;
  void Pump();
  void Finished(int id, DownloadOutcome outcome);
  bool Busy(const EpisodeJob& job) const;
  // The final names of the running downloads.
  void WriteJournal();

  Poster post_;
  Speaker speak_;
  DownloadLimits limits_;
  int maxConcurrent_;
  std::string journalPath_;
  int journalFd_ = -1;          // open and locked while the manager lives
  bool journalListsWork_ = false;  // its last write named a download
  int nextId_ = 1;
  std::deque<std::pair<int, EpisodeJob>> pending_;
  std::map<int, std::shared_ptr<Worker>> active_;
  int batchTotal_ = 0;
  int batchCompleted_ = 0;
  int batchFailed_ = 0;
  // Reports posted by workers check it, so that none reaches a manager that is gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Removes the NAME.part files that the journals in `journalFolder` of managers no longer alive
// list (a run that ended without ending them), then those journals. Returns how many went.
int RemoveLeftoverParts(const std::string& journalFolder);

}  // namespace tb::online
