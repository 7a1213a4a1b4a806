#include "app/task_runner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posted_tasks.h"

namespace {

using namespace std::chrono_literals;

// Bounds a wait for the other side; a busy machine still answers well within it.
constexpr auto kPatience = 10s;

// A gate a test opens for a job, and that a job opens for the test.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitOpen(std::chrono::milliseconds bound = kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits for the job's flag, as a job inside a cancellable call does.
bool WaitForStop(TaskStop stop, Gate& seen) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!stop && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  if (stop) seen.Open();
  return stop;
}

class TaskRunner : public ::testing::Test {
 protected:
  void SetUp() override { SetTaskPoster(ui_.Poster()); }
  void TearDown() override {
    EXPECT_TRUE(WaitForTasks(kPatience)) << "a job of the test was still running";
    ui_.RunUntil([] { return true; }, 0ms);
    SetTaskPoster({});
    ResetTasksForTests();
  }
  // Runs what the jobs posted until `done` holds.
  bool RunUiUntil(const std::function<bool()>& done) { return ui_.RunUntil(done, kPatience); }

  tb::test::PostedTasks ui_;
};

TEST_F(TaskRunner, AResultReachesTheUiThreadFromAWorker) {
  const std::thread::id ui = std::this_thread::get_id();
  TaskToken owner;
  std::thread::id ranOn;
  std::unique_ptr<std::string> got;
  ASSERT_TRUE(RunTask(
      owner,
      [&](TaskStop) {
        ranOn = std::this_thread::get_id();
        return std::make_unique<std::string>("Motörhead – 東京");  // a result that only moves
      },
      [&](std::unique_ptr<std::string> result) {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        got = std::move(result);
      }));
  ASSERT_TRUE(RunUiUntil([&] { return got != nullptr; })) << "no result was delivered";
  EXPECT_NE(ranOn, ui);
  EXPECT_EQ(*got, "Motörhead – 東京");

  bool called = false;
  ASSERT_TRUE(RunTask(owner, [](TaskStop) {}, [&] { called = true; }));
  EXPECT_TRUE(RunUiUntil([&] { return called; })) << "a job without a result told nothing";
}

// The owner drops its token before the job returns, or after the result was posted and before
// the UI thread came to it: in both cases nothing is delivered, and a running job is told.
TEST_F(TaskRunner, ADroppedTokenDeliversNothingAndTellsTheJob) {
  for (const bool dropAfterPost : {false, true}) {
    SCOPED_TRACE(dropAfterPost ? "dropped after the post" : "dropped while running");
    TaskToken owner;
    Gate started, stopSeen, returned;
    bool delivered = false;
    bool toldToStop = false;
    RunTask(
        owner,
        [&](TaskStop stop) {
          started.Open();
          if (!dropAfterPost) toldToStop = WaitForStop(stop, stopSeen);
          returned.Open();
          return 1;
        },
        [&](int) { delivered = true; });
    if (dropAfterPost) {
      ASSERT_TRUE(returned.WaitOpen());
      ASSERT_TRUE(WaitForTasks(kPatience));
      ASSERT_EQ(ui_.Waiting(), 1u) << "the result was not posted";
      owner.Drop();
    } else {
      ASSERT_TRUE(started.WaitOpen());
      owner.Drop();
      ASSERT_TRUE(stopSeen.WaitOpen()) << "the job never saw its flag";
      ASSERT_TRUE(WaitForTasks(kPatience));
    }
    ui_.RunUntil([] { return false; }, 0ms);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(toldToStop, !dropAfterPost);
  }
}

// A dialog's token covers its requests; a newer request replaces the older one.
TEST_F(TaskRunner, TokensMadeFromAnOwnerAreDroppedWithIt) {
  TaskToken dialog;
  std::vector<std::string> heard;
  Gate release;
  TaskToken older = TaskToken::Within(dialog);
  RunTask(older, [&](TaskStop) {
    release.WaitOpen();
    return std::string("older");
  }, [&](std::string s) { heard.push_back(s); });
  older.Drop();
  TaskToken newer = TaskToken::Within(dialog);
  RunTask(newer, [](TaskStop) { return std::string("newer"); },
          [&](std::string s) { heard.push_back(s); });
  release.Open();
  ASSERT_TRUE(RunUiUntil([&] { return !heard.empty(); }));
  ASSERT_TRUE(WaitForTasks(kPatience));
  ui_.RunUntil([] { return false; }, 0ms);
  EXPECT_EQ(heard, std::vector<std::string>{"newer"});

  Gate started, stopSeen;
  bool told = false;
  TaskToken request = TaskToken::Within(dialog);
  RunTask(request, [&](TaskStop stop) {
    started.Open();
    told = WaitForStop(stop, stopSeen);
  }, [&] { heard.push_back("after close"); });
  ASSERT_TRUE(started.WaitOpen());
  dialog.Drop();  // the dialog closes
  EXPECT_TRUE(stopSeen.WaitOpen());
  EXPECT_FALSE(request.Wanted());
  EXPECT_FALSE(TaskToken::Within(dialog).Wanted()) << "a request made after the close is wanted";
  ASSERT_TRUE(WaitForTasks(kPatience));
  ui_.RunUntil([] { return false; }, 0ms);
  EXPECT_TRUE(told);
  EXPECT_EQ(heard.size(), 1u);
}

// A lane keeps the order it was given, and leaves out a job nobody wants before it began.
TEST_F(TaskRunner, ALaneRunsItsJobsInOrderOneAtATime) {
  TaskLane lane;
  TaskToken owner;
  Gate first;
  std::mutex mutex;
  std::vector<int> ran;
  int running = 0, mostAtOnce = 0;
  auto job = [&](int n) {
    return [&, n](TaskStop) {
      if (n == 0) first.WaitOpen();
      std::lock_guard lock(mutex);
      mostAtOnce = std::max(mostAtOnce, ++running);
      ran.push_back(n);
      --running;
    };
  };
  for (int n = 0; n < 5; ++n) RunTaskIn(lane, owner, job(n));
  TaskToken unwanted;
  bool unwantedRan = false;
  RunTaskIn(lane, unwanted, [&](TaskStop) { unwantedRan = true; });
  unwanted.Drop();
  int delivered = 0;
  RunTaskIn(lane, owner, job(5), [&] { ++delivered; });
  first.Open();
  ASSERT_TRUE(RunUiUntil([&] { return delivered == 1; }));
  ASSERT_TRUE(WaitForTasks(kPatience));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_FALSE(unwantedRan);
}

// A part's own end (yt-dlp's, at the session's end) waits for its jobs and not another's.
TEST_F(TaskRunner, APartWaitsForItsOwnJobsOnly) {
  TaskToken mine, theirs;
  Gate mineRelease, theirsRelease;
  RunTask(mine, [&](TaskStop) { mineRelease.WaitOpen(); });
  RunTask(theirs, [&](TaskStop) { theirsRelease.WaitOpen(); });
  EXPECT_FALSE(WaitForTasksOf(mine, 0ms));
  mineRelease.Open();
  EXPECT_TRUE(WaitForTasksOf(mine, kPatience)) << "a job of its own was still counted";
  EXPECT_FALSE(WaitForTasks(0ms)) << "the other part's job had ended";
  theirsRelease.Open();
  // The gates live in this body: the other job must be done with its gate before they go.
  EXPECT_TRUE(WaitForTasksOf(theirs, kPatience)) << "the other part's job never ended";
}

// A child made by fork (a test's, a helper's) runs jobs of its own, whatever the parent's workers
// and lanes were doing at the fork.
TEST_F(TaskRunner, AForkedChildRunsJobsOfItsOwn) {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer cannot follow a child of a threaded parent that starts threads of its own:
  // it stops the child ("dup thread with used id") before any job of the child runs.
  GTEST_SKIP() << "not in the thread build";
#endif
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer's allocator takes no hold of its locks across fork: when a worker of the
  // parent allocates or ends at the fork, the child's new threads wait forever on the lock it held.
  GTEST_SKIP() << "not in the AddressSanitizer build";
#endif
  TaskToken owner;
  TaskLane lane;
  Gate release;
  RunTask(owner, [](TaskStop) {});  // ended, not yet joined
  RunTaskIn(lane, owner, [&](TaskStop) { release.WaitOpen(); });  // busy at the fork
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> ran{0};
    RunTask(owner, [&](TaskStop) { ++ran; });
    RunTaskIn(lane, owner, [&](TaskStop) { ++ran; });
    _exit(WaitForTasks(kPatience) && ran == 2 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  release.Open();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's jobs never ran";
}

TEST_F(TaskRunner, AJobThatThrowsIsLoggedAndDeliversNothing) {
  TaskToken owner;
  bool delivered = false;
  RunTask(owner, [](TaskStop) -> int { throw std::runtime_error("disk gone"); },
          [&](int) { delivered = true; });
  bool next = false;
  RunTask(owner, [](TaskStop) { return 2; }, [&](int) { next = true; });
  ASSERT_TRUE(RunUiUntil([&] { return next; }));
  ASSERT_TRUE(WaitForTasks(kPatience));
  ui_.RunUntil([] { return false; }, 0ms);
  EXPECT_FALSE(delivered);
}

// The session's end tells every job, joins those that return, lets a stuck one go at the bound,
// runs what a lane still holds for an owner that wants it (a save), and delivers nothing more.
TEST_F(TaskRunner, TheEndTellsJoinsAndBoundsEveryJob) {
  TaskToken owner;
  Gate started, stopSeen, stuckRelease, stuckEnded;
  bool delivered = false;
  RunTask(owner, [&](TaskStop stop) {
    started.Open();
    WaitForStop(stop, stopSeen);
    return 0;
  }, [&](int) { delivered = true; });
  ASSERT_TRUE(started.WaitOpen());
  TaskLane lane;
  Gate laneStarted, laneRelease;
  bool saved = false;
  RunTaskIn(lane, owner, [&](TaskStop) {
    laneStarted.Open();
    laneRelease.WaitOpen();
  });
  RunTaskIn(lane, owner, [&](TaskStop) { saved = true; });
  ASSERT_TRUE(laneStarted.WaitOpen());
  laneRelease.Open();
  EXPECT_TRUE(EndTasks(kPatience)) << "a job that returns was not joined";
  EXPECT_TRUE(stopSeen.WaitOpen(0ms));
  EXPECT_TRUE(saved) << "the lane's last job was left out";
  EXPECT_FALSE(RunTask(owner, [](TaskStop) {})) << "a job started after the end";
  ui_.RunUntil([] { return false; }, 0ms);
  EXPECT_FALSE(delivered);

  // A job stuck in a call that nothing interrupts: the end returns at its bound without it.
  ResetTasksForTests();
  Gate stuckStarted;
  RunTask(owner, [&](TaskStop) {
    stuckStarted.Open();
    stuckRelease.WaitOpen();
    stuckEnded.Open();
  });
  ASSERT_TRUE(stuckStarted.WaitOpen());
  EXPECT_FALSE(EndTasks(50ms));
  stuckRelease.Open();
  EXPECT_TRUE(stuckEnded.WaitOpen()) << "the job let go never ended";
}

}  // namespace
