#pragma once
// The one way work leaves the UI thread. A job runs on a worker thread (alone, or after the jobs
// before it in a lane); what it returns is handed to its `done` on the UI thread only while the
// job's owner still wants it. The owner holds a TaskToken and drops it when it stops wanting
// results: a dialog as it closes, a request when a newer one replaces it. A token made from
// another is dropped with it, so a dialog's token covers every request it made.
//
// A job is told that nobody wants its result any more through the flag it is given: it is set
// when its owner's token is dropped and when the session ends. A job checks it between steps and
// passes it on to calls that can be interrupted; a job that must finish (a save) may ignore it.
//
// EndTasks, once at the session's end: no job starts or delivers any more, every job's flag is
// set, and every job is joined within the bound. A job still inside a call that cannot be
// interrupted at the bound is left to end with the process; it holds what it uses.
//
// Threads: RunTask and TaskToken from any thread; a job's `done`, and EndTasks, on the UI thread.
// Results are posted to the UI thread through the toolkit's event loop, or the poster a test
// installs.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class TaskToken {
 public:
  TaskToken();
  // A token dropped whenever `owner` is; born dropped when `owner` is dropped already.
  static TaskToken Within(const TaskToken& owner);

  // From now on no result of a job of this token (or of one made from it) is delivered.
  void Drop() const;
  bool Wanted() const;
  // Set once the token is dropped.
  const std::atomic<bool>& DroppedFlag() const;
  // The same token (a copy of it), not one made from it.
  bool operator==(const TaskToken&) const = default;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A sequence of jobs run one after another, in the order given, on one worker that lives while
// the lane holds jobs. A job whose owner dropped its token before the job began is left out.
class TaskLane {
 public:
  TaskLane();
  struct State;
  const std::shared_ptr<State>& Shared() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

using TaskPoster = std::function<void(std::function<void()>)>;
// The job's flag: set when its owner drops the token or the session ends.
using TaskStop = const std::atomic<bool>&;

namespace task_detail {
// What a job gives back: the delivery to run on the UI thread, or an empty function.
using Job = std::function<std::function<void()>(TaskStop)>;
bool Start(const std::shared_ptr<TaskLane::State>& lane, const TaskToken& owner, Job job);

template <class Work, class Done>
Job Bind(Work work, Done done) {
  return [work = std::move(work), done = std::move(done)](TaskStop stop) mutable
         -> std::function<void()> {
    using Result = std::invoke_result_t<Work&, TaskStop>;
    if constexpr (std::is_void_v<Result>) {
      work(stop);
      return [done] { done(); };
    } else {
      // Shared, so a result that cannot be copied travels in a copyable call.
      auto result = std::make_shared<Result>(work(stop));
      return [done, result] { done(std::move(*result)); };
    }
  };
}
}  // namespace task_detail

// Runs `work(stop)` on a worker of its own; its result goes to `done` on the UI thread while
// `owner` is wanted. False, with nothing run, once the session has ended.
template <class Work, class Done>
bool RunTask(const TaskToken& owner, Work work, Done done) {
  return task_detail::Start(nullptr, owner, task_detail::Bind(std::move(work), std::move(done)));
}

// The same, with nothing to deliver.
template <class Work>
bool RunTask(const TaskToken& owner, Work work) {
  return task_detail::Start(nullptr, owner, [work = std::move(work)](TaskStop stop) mutable {
    work(stop);
    return std::function<void()>();
  });
}

// Runs `work` in `lane`, after the jobs given to it before.
template <class Work, class Done>
bool RunTaskIn(const TaskLane& lane, const TaskToken& owner, Work work, Done done) {
  return task_detail::Start(lane.Shared(), owner,
                            task_detail::Bind(std::move(work), std::move(done)));
}

template <class Work>
bool RunTaskIn(const TaskLane& lane, const TaskToken& owner, Work work) {
  return task_detail::Start(lane.Shared(), owner, [work = std::move(work)](TaskStop stop) mutable {
    work(stop);
    return std::function<void()>();
  });
}

// From a job: runs `call` on the UI thread while `owner` is wanted (a report of progress).
void PostWhileWanted(const TaskToken& owner, std::function<void()> call);

// How long the session's end gives the jobs to return once their flags are set.
inline constexpr std::chrono::milliseconds kTaskEndBound{3000};

// The session's end (see above); true when every job had returned within `bound`. Later calls
// return at once.
bool EndTasks(std::chrono::milliseconds bound = kTaskEndBound);

// Waits, without setting any flag, until no job is running or waiting; false at `bound`.
bool WaitForTasks(std::chrono::milliseconds bound);

// The same for the jobs given with `owner` itself (not with a token made from it).
bool WaitForTasksOf(const TaskToken& owner, std::chrono::milliseconds bound);

// Where results are posted instead of the toolkit's event loop (an empty poster restores it).
void SetTaskPoster(TaskPoster poster);
// Lets a test program start jobs again after EndTasks.
void ResetTasksForTests();
