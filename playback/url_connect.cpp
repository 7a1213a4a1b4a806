// Network opens on worker threads (see url_connect.h).
#include "playback/url_connect.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using tb::audio::Error;
using tb::audio::SourcePtr;
using tb::audio::UrlOpenCancel;
using tb::audio::UrlOptions;

struct UrlConnector::Shared {
  Poster poster;

  // Of the UI thread alone.
  uint64_t nextOpen = 1;
  uint64_t wanted = 0;  // the open whose result is awaited, 0 when none
  std::shared_ptr<UrlOpenCancel> wantedCancel;

  std::mutex mutex;
  std::condition_variable workerEnded;
  bool closed = false;                    // no task is posted any more
  uint64_t nextWorker = 1;
  std::map<uint64_t, std::thread> workers;
  std::vector<uint64_t> endedWorkers;     // to be joined
};

namespace {

using SharedPtr = std::shared_ptr<UrlConnector::Shared>;

void JoinEndedWorkers(UrlConnector::Shared& s) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(s.mutex);
    for (const uint64_t id : s.endedWorkers) {
      const auto it = s.workers.find(id);
      if (it == s.workers.end()) continue;
      ended.push_back(std::move(it->second));
      s.workers.erase(it);
    }
    s.endedWorkers.clear();
  }
  for (std::thread& t : ended) t.join();
}

// Runs `work` on a worker of its own, which the connector joins later.
void Spawn(const SharedPtr& s, std::function<void()> work) {
  JoinEndedWorkers(*s);
  std::lock_guard lock(s->mutex);
  const uint64_t id = s->nextWorker++;
  s->workers.emplace(id, std::thread([s, id, work = std::move(work)] {
    work();
    std::lock_guard ended(s->mutex);
    s->endedWorkers.push_back(id);
    s->workerEnded.notify_all();
  }));
}

// Frees a source that nobody wants without making the UI thread wait for its transfer to end.
void Dispose(const SharedPtr& s, std::shared_ptr<SourcePtr> box) {
  if (!box || !*box) return;
  bool closed;
  {
    std::lock_guard lock(s->mutex);
    closed = s->closed;
  }
  if (closed) {
    box->reset();
    return;
  }
  Spawn(s, [box] { box->reset(); });
}

void Deliver(const SharedPtr& s, uint64_t id, std::shared_ptr<SourcePtr> box, Error error,
             const UrlConnector::Opened& opened) {
  if (s->wanted != id) {
    Dispose(s, std::move(box));
    return;
  }
  s->wanted = 0;
  s->wantedCancel.reset();
  opened(std::move(*box), error);
}

}  // namespace

UrlConnector::UrlConnector(Poster poster) : shared_(std::make_shared<Shared>()) {
  shared_->poster = std::move(poster);
}

UrlConnector::~UrlConnector() { Shutdown(); }

void UrlConnector::Start(const std::string& url, const UrlOptions& options, Opened opened) {
  Cancel();
  SharedPtr s = shared_;
  {
    std::lock_guard lock(s->mutex);
    if (s->closed) return;
  }
  auto cancel = std::make_shared<UrlOpenCancel>();
  const uint64_t id = s->nextOpen++;
  s->wanted = id;
  s->wantedCancel = cancel;
  Spawn(s, [s, id, url, options, cancel, opened = std::move(opened)] {
    Error error = Error::Ok;
    auto box = std::make_shared<SourcePtr>(tb::audio::OpenUrlSource(url, options, &error, cancel.get()));
    {
      std::lock_guard lock(s->mutex);
      if (!s->closed && !cancel->Cancelled()) {
        s->poster([s, id, box, error, opened] { Deliver(s, id, box, error, opened); });
        return;
      }
    }
    box->reset();  // given up: freed here
  });
}

void UrlConnector::Cancel() {
  if (shared_->wantedCancel) shared_->wantedCancel->Cancel();
  shared_->wanted = 0;
  shared_->wantedCancel.reset();
}

bool UrlConnector::Pending() const { return shared_->wanted != 0; }

bool UrlConnector::Shutdown(std::chrono::milliseconds bound) {
  Cancel();
  SharedPtr s = shared_;
  bool allEnded;
  {
    std::unique_lock lock(s->mutex);
    s->closed = true;
    allEnded = s->workerEnded.wait_for(
        lock, bound, [&] { return s->endedWorkers.size() == s->workers.size(); });
  }
  JoinEndedWorkers(*s);
  std::lock_guard lock(s->mutex);
  // A worker stuck past the bound (a name look-up the system won't interrupt) ends by itself;
  // it holds what it needs.
  for (auto& [id, worker] : s->workers) worker.detach();
  s->workers.clear();
  return allEnded;
}
