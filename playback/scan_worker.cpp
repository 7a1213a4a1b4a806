// The worker waits on a queue of jobs; finished results wait on a second queue for the UI thread,
// which the worker wakes with CallAfter (with no application, as in tests, FinishScans takes
// them). The worker gives the folder scans a check of its own: it says that a long scan runs and
// ends a scan when the program stops.
#include "playback/scan_worker.h"

#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "app/log.h"
#include "app/speech_queue.h"
#include "app/translation.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scan shorter than this passes unsaid; its result is all the user hears.
constexpr auto kSayScanningAfter = std::chrono::milliseconds(500);

struct Job {
  std::function<ScanResult()> scan;
  std::function<void(ScanResult)> done;
};

struct Finished {
  std::function<void(ScanResult)> done;
  ScanResult result;
};

struct Worker {
  std::mutex lock;
  std::condition_variable wake;  // a job was queued, or stop
  std::condition_variable idle;  // a job finished
  std::deque<Job> jobs;
  std::deque<Finished> finished;
  bool busy = false;             // a job is running
  bool stopped = false;
  std::atomic<bool> stopping{false};
  std::thread thread;

  // Also at exit, for a program (a test) that never called StopScans.
  ~Worker() { Halt(); }

  void Halt() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopped = true;
      stopping = true;
      jobs.clear();
      finished.clear();
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

Worker g_worker;

// The worker thread's own: when its running job started, whether that was said, and whether the
// stop cut it short (its result is then dropped).
Clock::time_point g_jobStarted;
bool g_scanningSaid = false;
bool g_jobCut = false;

bool KeepScanning() {
  if (g_worker.stopping) {
    g_jobCut = true;
    return false;
  }
  if (!g_scanningSaid && Clock::now() - g_jobStarted >= kSayScanningAfter) {
    g_scanningSaid = true;
    Speak(TrUtf8("Scanning folder..."), false);
  }
  return true;
}

void RunFinishedScans() {
  for (;;) {
    Finished next;
    {
      std::lock_guard<std::mutex> guard(g_worker.lock);
      if (g_worker.finished.empty()) return;
      next = std::move(g_worker.finished.front());
      g_worker.finished.pop_front();
    }
    next.done(std::move(next.result));
  }
}

ScanResult RunJob(const Job& job) {
  g_jobStarted = Clock::now();
  g_scanningSaid = false;
  g_jobCut = false;
  try {
    return job.scan();
  } catch (const std::exception& error) {
    LogPrintf("ERROR", "folder scan: %s", error.what());
    return {};
  }
}

void WorkerLoop() {
  SetScanCheck(KeepScanning);
  std::unique_lock<std::mutex> guard(g_worker.lock);
  for (;;) {
    g_worker.wake.wait(guard, [] { return g_worker.stopped || !g_worker.jobs.empty(); });
    if (g_worker.stopped) return;
    Job job = std::move(g_worker.jobs.front());
    g_worker.jobs.pop_front();
    g_worker.busy = true;
    guard.unlock();
    ScanResult result = RunJob(job);
    guard.lock();
    g_worker.busy = false;
    if (g_worker.stopped) return;
    if (!g_jobCut) {
      g_worker.finished.push_back({std::move(job.done), std::move(result)});
      // Posted before the job counts as finished: once FinishScans returns, the worker no
      // longer touches the application, which may then be torn down.
      if (wxTheApp) wxTheApp->CallAfter([] { RunFinishedScans(); });
    }
    g_worker.idle.notify_all();
  }
}

}  // namespace

void RunScan(std::function<ScanResult()> scan, std::function<void(ScanResult)> done) {
  {
    std::lock_guard<std::mutex> guard(g_worker.lock);
    if (g_worker.stopped) return;
    g_worker.jobs.push_back({std::move(scan), std::move(done)});
  }
  if (!g_worker.thread.joinable()) g_worker.thread = std::thread(WorkerLoop);
  g_worker.wake.notify_one();
}

void FinishScans() {
  {
    std::unique_lock<std::mutex> guard(g_worker.lock);
    g_worker.idle.wait(guard, [] {
      return g_worker.stopped || (g_worker.jobs.empty() && !g_worker.busy);
    });
  }
  RunFinishedScans();
}

void StopScans() {
  // What finishes whole (a handed-over file, a playlist) is still taken, so it is saved with the
  // session; a folder scan ends at its next entry and is dropped.
  g_worker.stopping = true;
  FinishScans();
  g_worker.Halt();
}

void DropScans() { g_worker.Halt(); }
