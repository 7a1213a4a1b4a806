#include "online/download_manager.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <wx/string.h>

#include "app/translation.h"

namespace tb::online {

struct DownloadManager::Worker {
  EpisodeJob job;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread thread;
};

DownloadManager::DownloadManager(Poster post, Speaker speak, DownloadLimits limits, int maxConcurrent)
    : post_(std::move(post)), speak_(std::move(speak)), limits_(limits), maxConcurrent_(maxConcurrent) {}

DownloadManager::~DownloadManager() {
  *alive_ = false;
  CancelAll(std::chrono::seconds(3));
}

bool DownloadManager::Busy(const EpisodeJob& job) const {
  for (const auto& [id, j] : pending_) {
    if (j.url == job.url || j.path == job.path) return true;
  }
  for (const auto& [id, w] : active_) {
    if (w->job.url == job.url || w->job.path == job.path) return true;
  }
  return ::access(job.path.c_str(), F_OK) == 0;
}

int DownloadManager::Enqueue(const std::vector<EpisodeJob>& jobs) {
  int queued = 0;
  for (const EpisodeJob& job : jobs) {
    if (Busy(job)) continue;
    pending_.emplace_back(nextId_++, job);
    ++queued;
  }
  batchTotal_ = queued;
  batchCompleted_ = 0;
  batchFailed_ = 0;
  Pump();
  return queued;
}

void DownloadManager::Pump() {
  while (static_cast<int>(active_.size()) < maxConcurrent_ && !pending_.empty()) {
    auto [id, job] = std::move(pending_.front());
    pending_.pop_front();
    auto worker = std::make_shared<Worker>();
    worker->job = std::move(job);
    active_[id] = worker;
    worker->thread = std::thread([worker, id, limits = limits_, post = post_, alive = alive_, this] {
      const DownloadOutcome outcome =
          DownloadEpisode(worker->job.url, worker->job.path, limits, &worker->cancelled);
      {
        std::lock_guard lock(worker->mutex);
        worker->done = true;
      }
      worker->ended.notify_all();
      if (*alive) post([alive, this, id, outcome] {
        if (*alive) Finished(id, outcome);
      });
    });
  }
}

void DownloadManager::Finished(int id, DownloadOutcome outcome) {
  const auto it = active_.find(id);
  if (it == active_.end()) return;
  it->second->thread.join();  // it has ended: its report was its last act
  active_.erase(it);
  const bool ok = outcome == DownloadOutcome::Done;
  ++(ok ? batchCompleted_ : batchFailed_);
  if (pending_.empty() && active_.empty() && batchTotal_ > 0) {
    speak_(Summary(batchTotal_, batchCompleted_, batchFailed_, ok));
  }
  Pump();
}

bool DownloadManager::CancelAll(std::chrono::milliseconds bound) {
  pending_.clear();
  for (auto& [id, w] : active_) w->cancelled = true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool all = true;
  for (auto& [id, w] : active_) {
    std::unique_lock lock(w->mutex);
    if (w->ended.wait_until(lock, deadline, [&] { return w->done; })) {
      lock.unlock();
      w->thread.join();
    } else {
      all = false;  // still inside a write: it ends with the process, its .part swept next start
      w->thread.detach();
    }
  }
  active_.clear();
  return all;
}

std::wstring DownloadManager::Summary(int total, int completed, int failed, bool lastSucceeded) {
  if (total == 1) return Tr(lastSucceeded ? "Download complete" : "Download failed");
  if (failed == 0) return wxString::Format(wxString(Tr("%d downloads complete")), completed).ToStdWstring();
  return wxString::Format(wxString(Tr("%d complete, %d failed")), completed, failed).ToStdWstring();
}

}  // namespace tb::online
