#include "online/download_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <wx/string.h>

#include "app/task_runner.h"
#include "app/translation.h"

namespace tb::online {

// One download, a job of the task runner; it posts its end to the manager itself.
struct DownloadManager::Worker {
  EpisodeJob job;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

namespace {

// Any journal is far smaller; a larger file is not one of ours.
constexpr off_t kMaxJournalBytes = 1 << 20;
constexpr std::string_view kJournalPrefix = "episode-downloads.";
constexpr std::string_view kJournalSuffix = ".journal";

// One journal per process, so two instances never write one.
std::string JournalPath(const std::string& folder) {
  return folder + "/" + std::string(kJournalPrefix) + std::to_string(::getpid()) +
         std::string(kJournalSuffix);
}

// Removes the .part of each final name the journal open at `fd` lists; each name ends in a NUL
// (a name may hold a line break), so one cut off by a kill part-way is left alone.
int RemoveListedParts(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) return 0;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  int removed = 0;
  for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    if (end == start) continue;
    const std::string part = text.substr(start, end - start) + kPartSuffix;
    if (::lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(part.c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

DownloadManager::DownloadManager(Poster post, Speaker speak, DownloadLimits limits,
                                 int maxConcurrent, const std::string& journalFolder)
    : post_(std::move(post)),
      speak_(std::move(speak)),
      limits_(limits),
      maxConcurrent_(maxConcurrent) {
  if (journalFolder.empty()) return;
  journalPath_ = JournalPath(journalFolder);
  journalFd_ = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (journalFd_ >= 0 && ::flock(journalFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(journalFd_);
    journalFd_ = -1;
  }
}

DownloadManager::~DownloadManager() {
  *alive_ = false;
  CancelAll(std::chrono::seconds(3));
  if (journalFd_ < 0) return;
  // A journal that names a download still writing stays for the next start.
  if (!journalListsWork_) ::unlink(journalPath_.c_str());
  ::close(journalFd_);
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
  std::vector<std::pair<int, std::shared_ptr<Worker>>> starting;
  while (static_cast<int>(active_.size()) < maxConcurrent_ && !pending_.empty()) {
    auto [id, job] = std::move(pending_.front());
    pending_.pop_front();
    auto worker = std::make_shared<Worker>();
    worker->job = std::move(job);
    active_[id] = worker;
    starting.emplace_back(id, std::move(worker));
  }
  if (starting.empty()) return;
  WriteJournal();  // before a worker makes its .part
  for (auto& [id, worker] : starting) {
    RunTask(TaskToken(), [worker = worker, id = id, limits = limits_, post = post_, alive = alive_,
                          this](TaskStop) {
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
  active_.erase(it);
  WriteJournal();
  const bool ok = outcome == DownloadOutcome::Done;
  ++(ok ? batchCompleted_ : batchFailed_);
  if (pending_.empty() && active_.empty() && batchTotal_ > 0) {
    speak_(Summary(batchTotal_, batchCompleted_, batchFailed_, ok));
  }
  Pump();
}

bool DownloadManager::CancelAll(std::chrono::milliseconds bound) {
  pending_.clear();
  if (active_.empty()) return true;
  for (auto& [id, w] : active_) w->cancelled = true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::erase_if(active_, [&](const auto& entry) {
    Worker& w = *entry.second;
    std::unique_lock lock(w.mutex);
    return w.ended.wait_until(lock, deadline, [&] { return w.done; });
  });
  // The rest are still inside a write: they end with the process, and the journal names their
  // .part for the next start.
  WriteJournal();
  const bool all = active_.empty();
  active_.clear();
  return all;
}

void DownloadManager::WriteJournal() {
  if (journalFd_ < 0) return;
  std::string text;
  for (const auto& [id, w] : active_) text += w->job.path + '\0';
  // In place: the lock belongs to this file. A write cut short by a kill leaves a last name
  // without its NUL, which the next start leaves alone.
  journalListsWork_ = ::ftruncate(journalFd_, 0) == 0 && !text.empty() &&
                      ::pwrite(journalFd_, text.data(), text.size(), 0) ==
                          static_cast<ssize_t>(text.size());
}

int RemoveLeftoverParts(const std::string& journalFolder) {
  DIR* dir = ::opendir(journalFolder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) continue;
    const std::string path = journalFolder + "/" + std::string(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A journal whose manager lives is locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removed += RemoveListedParts(fd);
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

std::wstring DownloadManager::Summary(int total, int completed, int failed, bool lastSucceeded) {
  if (total == 1) return Tr(lastSucceeded ? "Download complete" : "Download failed");
  if (failed == 0) return wxString::Format(wxString(Tr("%d downloads complete")), completed).ToStdWstring();
  return wxString::Format(wxString(Tr("%d complete, %d failed")), completed, failed).ToStdWstring();
}

}  // namespace tb::online
