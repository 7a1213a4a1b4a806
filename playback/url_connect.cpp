// Network opens as jobs of the task runner (see url_connect.h).
#include "playback/url_connect.h"

#include <mutex>
#include <utility>

#include "app/task_runner.h"

using tb::audio::Error;
using tb::audio::SourcePtr;
using tb::audio::UrlOpenCancel;
using tb::audio::UrlOptions;

struct UrlConnector::Shared {
  Poster poster;
  TaskToken jobs;  // of every open and every freeing job of the connector

  // Of the UI thread alone.
  uint64_t nextOpen = 1;
  uint64_t wanted = 0;  // the open whose result is awaited, 0 when none
  std::shared_ptr<UrlOpenCancel> wantedCancel;

  std::mutex mutex;
  bool closed = false;  // no task is posted any more
};

namespace {

using SharedPtr = std::shared_ptr<UrlConnector::Shared>;

// Runs `work` as a job of the task runner, which joins it at the session's end; false, with
// nothing run, once the session has ended.
bool Spawn(const SharedPtr& s, std::function<void()> work) {
  return RunTask(s->jobs, [work = std::move(work)](TaskStop) { work(); });
}

// Frees a source that nobody wants without making the UI thread wait for its transfer to end.
void Dispose(const SharedPtr& s, std::shared_ptr<SourcePtr> box) {
  if (!box || !*box) return;
  bool closed;
  {
    std::lock_guard lock(s->mutex);
    closed = s->closed;
  }
  if (closed || !Spawn(s, [box] { box->reset(); })) box->reset();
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
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  // A worker stuck past the bound (a name look-up the system won't interrupt) ends by itself;
  // it holds what it needs, and the runner lets it go at the session's end.
  return WaitForTasksOf(shared_->jobs, bound);
}
