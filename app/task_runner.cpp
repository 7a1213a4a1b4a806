// The task runner (see task_runner.h): one registry of worker threads under one lock, each
// worker running a single job or draining a lane, and each job's flag a token made from its
// owner's, which the session's end drops as well.
#include "app/task_runner.h"

#include <pthread.h>
#include <wx/app.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"

struct TaskToken::State {
  std::atomic<bool> dropped{false};
  std::mutex mutex;
  std::vector<std::weak_ptr<State>> within;  // the tokens made from this one
};

namespace {

void DropState(TaskToken::State& state) {
  std::vector<std::weak_ptr<TaskToken::State>> within;
  {
    std::lock_guard lock(state.mutex);
    if (state.dropped) return;
    state.dropped = true;
    within.swap(state.within);
  }
  for (const auto& weak : within) {
    if (const auto inner = weak.lock()) DropState(*inner);
  }
}

// A job given and not yet returned.
struct Pending {
  uint64_t id = 0;
  TaskToken owner;
  TaskToken stop;  // made from `owner`; the session's end drops it too
  task_detail::Job job;
};

}  // namespace

struct TaskLane::State {
  std::deque<Pending> waiting;  // under the runner's lock
  bool draining = false;        // a worker runs the lane's jobs
};

namespace {

struct Runner {
  std::mutex mutex;
  std::condition_variable changed;  // a job or a worker ended
  std::atomic<bool> ending{false};  // written under `mutex`
  uint64_t nextId = 1;
  std::map<uint64_t, std::thread> workers;
  std::vector<uint64_t> finished;  // workers whose last act is done, to be joined
  struct Given {
    TaskToken owner;
    TaskToken stop;
  };
  std::map<uint64_t, Given> given;  // every job given and not yet returned
  TaskPoster poster;
  std::vector<std::weak_ptr<TaskLane::State>> lanes;  // every lane that has had a job
};

Runner& TheRunner();

// A child made by fork has none of the parent's workers: it forgets them (they are not its to
// join) and the jobs they were to run, and starts its own when it is given jobs.
void ForgetParentsWorkers() {
  Runner& r = TheRunner();
  static auto* parents = new std::vector<std::thread>;  // never joined nor destroyed
  for (auto& [id, worker] : r.workers) parents->push_back(std::move(worker));
  r.workers.clear();
  r.finished.clear();
  r.given.clear();
  for (const auto& weak : r.lanes) {
    if (const auto lane = weak.lock()) {
      lane->waiting.clear();
      lane->draining = false;
    }
  }
}

// Never destroyed: a worker left running at the end may still take the lock.
Runner& TheRunner() {
  static Runner* runner = [] {
    auto* made = new Runner;
    pthread_atfork([] { TheRunner().mutex.lock(); }, [] { TheRunner().mutex.unlock(); },
                   [] {
                     TheRunner().mutex.unlock();
                     ForgetParentsWorkers();
                   });
    // A program that ends without EndTasks (a test) still joins, as it exits, the workers whose
    // jobs have returned.
    std::atexit([] { WaitForTasks(std::chrono::milliseconds(0)); });
    return made;
  }();
  return *runner;
}

void Post(Runner& r, std::function<void()> call) {
  if (r.poster) {
    r.poster(std::move(call));
  } else if (wxTheApp) {
    wxTheApp->CallAfter(std::move(call));
  }
}

std::vector<std::thread> TakeFinished(Runner& r) {
  std::vector<std::thread> done;
  for (const uint64_t id : r.finished) {
    const auto it = r.workers.find(id);
    if (it == r.workers.end()) continue;
    done.push_back(std::move(it->second));
    r.workers.erase(it);
  }
  r.finished.clear();
  return done;
}

void JoinAll(std::vector<std::thread> threads) {
  for (std::thread& t : threads) t.join();
}

// Left-running workers that EndTasks let go may be among `finished`; they do not count.
bool AllWorkersFinished(const Runner& r) {
  return std::ranges::all_of(r.workers, [&](const auto& worker) {
    return std::ranges::find(r.finished, worker.first) != r.finished.end();
  });
}

// Runs the job; `returned` runs under the same lock as the job's return, so a worker that ends
// with its job counts as finished the moment its job counts as returned: whoever finds the job
// returned (a test's end, the program's exit) can join the worker.
template <class Returned>
void RunJob(Runner& r, Pending pending, Returned returned) {
  std::function<void()> delivery;
  if (pending.owner.Wanted()) {
    try {
      delivery = pending.job(pending.stop.DroppedFlag());
    } catch (const std::exception& error) {
      LogWrite("TASK", std::string("a job failed: ") + error.what());
    }
  }
  std::lock_guard lock(r.mutex);
  // Posted before the job counts as returned: once EndTasks returns, no worker posts.
  if (delivery && !r.ending && pending.owner.Wanted()) {
    Post(r, [owner = pending.owner, delivery] {
      if (owner.Wanted() && !TheRunner().ending) delivery();
    });
  }
  r.given.erase(pending.id);
  returned();
  r.changed.notify_all();
}

// Under the runner's lock: the lane's next job, or none (and the worker finished).
bool TakeNextOfLane(Runner& r, TaskLane::State& lane, uint64_t workerId, Pending& next) {
  if (lane.waiting.empty()) {
    lane.draining = false;
    r.finished.push_back(workerId);
    return false;
  }
  next = std::move(lane.waiting.front());
  lane.waiting.pop_front();
  return true;
}

void DrainLane(Runner& r, const std::shared_ptr<TaskLane::State>& lane, uint64_t workerId) {
  Pending next;
  bool more = false;
  {
    std::lock_guard lock(r.mutex);
    more = TakeNextOfLane(r, *lane, workerId, next);
    if (!more) r.changed.notify_all();
  }
  while (more) {
    RunJob(r, std::move(next), [&] { more = TakeNextOfLane(r, *lane, workerId, next); });
  }
}

}  // namespace

TaskToken::TaskToken() : state_(std::make_shared<State>()) {}

TaskToken TaskToken::Within(const TaskToken& owner) {
  TaskToken inner;
  std::lock_guard lock(owner.state_->mutex);
  if (owner.state_->dropped) {
    inner.state_->dropped = true;
  } else {
    std::erase_if(owner.state_->within, [](const auto& weak) { return weak.expired(); });
    owner.state_->within.push_back(inner.state_);
  }
  return inner;
}

void TaskToken::Drop() const { DropState(*state_); }

bool TaskToken::Wanted() const { return !state_->dropped; }

const std::atomic<bool>& TaskToken::DroppedFlag() const { return state_->dropped; }

TaskLane::TaskLane() : state_(std::make_shared<State>()) {}

namespace task_detail {

bool Start(const std::shared_ptr<TaskLane::State>& lane, const TaskToken& owner, Job job) {
  Runner& r = TheRunner();
  std::vector<std::thread> done;
  {
    std::lock_guard lock(r.mutex);
    if (r.ending) return false;
    done = TakeFinished(r);
    Pending pending{r.nextId++, owner, TaskToken::Within(owner), std::move(job)};
    r.given.emplace(pending.id, Runner::Given{owner, pending.stop});
    if (lane) {
      if (lane->waiting.empty() && !lane->draining) {
        std::erase_if(r.lanes, [](const auto& weak) { return weak.expired(); });
        if (std::ranges::none_of(r.lanes, [&](const auto& weak) { return weak.lock() == lane; })) {
          r.lanes.push_back(lane);
        }
      }
      lane->waiting.push_back(std::move(pending));
      if (!lane->draining) {
        lane->draining = true;
        const uint64_t id = r.nextId++;
        r.workers.emplace(id, std::thread([&r, lane, id] { DrainLane(r, lane, id); }));
      }
    } else {
      const uint64_t id = r.nextId++;
      r.workers.emplace(id, std::thread([&r, id, pending = std::move(pending)]() mutable {
        RunJob(r, std::move(pending), [&r, id] { r.finished.push_back(id); });
      }));
    }
  }
  JoinAll(std::move(done));
  return true;
}

}  // namespace task_detail

void PostWhileWanted(const TaskToken& owner, std::function<void()> call) {
  Runner& r = TheRunner();
  std::lock_guard lock(r.mutex);
  if (r.ending || !owner.Wanted()) return;
  Post(r, [owner, call = std::move(call)] {
    if (owner.Wanted() && !TheRunner().ending) call();
  });
}

bool EndTasks(std::chrono::milliseconds bound) {
  Runner& r = TheRunner();
  std::unique_lock lock(r.mutex);
  if (!r.ending) {
    r.ending = true;
    for (const auto& [id, job] : r.given) job.stop.Drop();
    r.changed.wait_for(lock, bound, [&] { return AllWorkersFinished(r); });
  }
  const bool all = AllWorkersFinished(r);
  std::vector<std::thread> done = TakeFinished(r);
  for (auto& [id, worker] : r.workers) worker.detach();
  r.workers.clear();
  lock.unlock();
  JoinAll(std::move(done));
  return all;
}

bool WaitForTasks(std::chrono::milliseconds bound) {
  Runner& r = TheRunner();
  std::unique_lock lock(r.mutex);
  const bool all = r.changed.wait_for(lock, bound, [&] { return AllWorkersFinished(r); });
  std::vector<std::thread> done = TakeFinished(r);
  lock.unlock();
  JoinAll(std::move(done));
  return all;
}

bool WaitForTasksOf(const TaskToken& owner, std::chrono::milliseconds bound) {
  Runner& r = TheRunner();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, bound, [&] {
    return std::ranges::none_of(r.given,
                                [&](const auto& job) { return job.second.owner == owner; });
  });
}

void SetTaskPoster(TaskPoster poster) {
  Runner& r = TheRunner();
  std::lock_guard lock(r.mutex);
  r.poster = std::move(poster);
}

void ResetTasksForTests() {
  Runner& r = TheRunner();
  std::lock_guard lock(r.mutex);
  r.ending = false;
}
