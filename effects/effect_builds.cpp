// One job of the task runner that runs while builds wait, one waiting place per kind of build,
// and a queue of finished builds for the UI thread. The session's end stops the job between
// builds and joins it.
#include "effects/effect_builds.h"

#include <wx/app.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "app/log.h"
#include "app/task_runner.h"

namespace {

constexpr size_t kKinds = 4;

struct Worker {
  std::mutex lock;
  std::condition_variable ended;  // a build ended, or the job did
  std::array<std::function<EffectBuildFinish()>, kKinds> waiting;
  std::deque<EffectBuildFinish> finished;
  std::function<void()> gate;
  std::function<void()> idle;
  bool busy = false;
  bool stopped = false;
  bool running = false;  // the job is taking the waiting builds

  // Also at exit, for a program (a test) that never called StopEffectBuilds.
  ~Worker() { Halt(); }

  bool AnyWaiting() const {
    for (const auto& w : waiting) {
      if (w) return true;
    }
    return false;
  }

  bool Pending() const { return AnyWaiting() || busy || !finished.empty(); }

  void Halt() {
    std::deque<EffectBuildFinish> dropped;
    std::unique_lock<std::mutex> guard(lock);
    stopped = true;
    for (auto& w : waiting) w = nullptr;
    ended.wait(guard, [this] { return !running; });
    dropped.swap(finished);
    stopped = false;
  }

  // The job's end, the lock held.
  void Leave() {
    running = false;
    ended.notify_all();
  }
};

Worker g_worker;

void RunFinishedBuilds() {
  for (;;) {
    EffectBuildFinish next;
    std::function<void()> idle;
    {
      std::lock_guard<std::mutex> guard(g_worker.lock);
      if (g_worker.finished.empty()) return;
      next = std::move(g_worker.finished.front());
      g_worker.finished.pop_front();
    }
    next();
    {
      std::lock_guard<std::mutex> guard(g_worker.lock);
      if (!g_worker.Pending()) idle = g_worker.idle;
    }
    if (idle) idle();
  }
}

EffectBuildFinish RunBuild(const std::function<EffectBuildFinish()>& build) {
  try {
    return build();
  } catch (const std::exception& error) {
    LogPrintf("ERROR", "effect build: %s", error.what());
    return nullptr;
  }
}

void TakeWaitingBuilds(TaskStop stop) {
  std::unique_lock<std::mutex> guard(g_worker.lock);
  for (;;) {
    if (g_worker.stopped || stop || !g_worker.AnyWaiting()) return g_worker.Leave();
    std::function<EffectBuildFinish()> build;
    for (auto& w : g_worker.waiting) {
      if (w) {
        build = std::exchange(w, nullptr);
        break;
      }
    }
    const std::function<void()> gate = g_worker.gate;
    g_worker.busy = true;
    guard.unlock();
    if (gate) gate();
    EffectBuildFinish finish = RunBuild(build);
    build = nullptr;
    guard.lock();
    g_worker.busy = false;
    if (g_worker.stopped || stop) return g_worker.Leave();
    // A build that gave nothing back is followed all the same, so the UI thread learns that it
    // ended.
    g_worker.finished.push_back(finish ? std::move(finish) : [] {});
    // Posted before the build counts as ended: once FinishEffectBuilds or StopEffectBuilds
    // returns, the worker no longer touches the application.
    if (wxTheApp) wxTheApp->CallAfter([] { RunFinishedBuilds(); });
    g_worker.ended.notify_all();
  }
}

}  // namespace

void RunEffectBuild(EffectBuildKind kind, std::function<EffectBuildFinish()> build) {
  {
    std::lock_guard<std::mutex> guard(g_worker.lock);
    g_worker.waiting[static_cast<size_t>(kind)] = std::move(build);
    if (std::exchange(g_worker.running, true)) return;
  }
  if (RunTask(TaskToken(), [](TaskStop stop) { TakeWaitingBuilds(stop); })) return;
  // The session has ended: no build runs any more.
  std::lock_guard<std::mutex> guard(g_worker.lock);
  for (auto& w : g_worker.waiting) w = nullptr;
  g_worker.Leave();
}

void FinishEffectBuilds() {
  {
    std::unique_lock<std::mutex> guard(g_worker.lock);
    g_worker.ended.wait(guard, [] { return !g_worker.AnyWaiting() && !g_worker.busy; });
  }
  RunFinishedBuilds();
}

bool EffectBuildsPending() {
  std::lock_guard<std::mutex> guard(g_worker.lock);
  return g_worker.Pending();
}

void SetEffectBuildsIdle(std::function<void()> idle) {
  std::lock_guard<std::mutex> guard(g_worker.lock);
  g_worker.idle = std::move(idle);
}

void StopEffectBuilds() { g_worker.Halt(); }

void SetEffectBuildGate(std::function<void()> gate) {
  std::lock_guard<std::mutex> guard(g_worker.lock);
  g_worker.gate = std::move(gate);
}
