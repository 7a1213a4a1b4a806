// Resume positions stored on the worker: the caller never waits for a locked file, the newest
// position wins, and what the store's own functions read or write is never older than the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "database_support.h"
#include "app/task_runner.h"
#include "library/store/database.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace {

using BackgroundPositions = DatabaseTest;
using namespace std::chrono_literals;

std::string StoredPosition(RawDb& raw, const char* path) {
  return raw.Value(std::string("SELECT position FROM file_positions WHERE path = '") + path + "'");
}

// Queued while another connection holds the write lock: the calls return at once (a save on
// the caller's thread would wait out the busy time-out and fail), the rows change only once the
// lock goes, and the last position queued for a path is the one stored.
TEST_F(BackgroundPositions, QueuedPositionsWaitForTheLockWithoutHoldingUpTheCaller) {
  ASSERT_TRUE(Open());
  SaveFilePosition(L"/m/a", 5.0);
  RawDb other(DbPath());
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
  SaveFilePositionInBackground(L"/m/a", 40.0);
  SaveFilePositionInBackground(L"/m/b", 7.0);
  SaveFilePositionInBackground(L"/m/a", 41.5);
  EXPECT_EQ(StoredPosition(other, "/m/a"), "5.0");
  EXPECT_EQ(StoredPosition(other, "/m/b"), "");
  ASSERT_TRUE(other.Exec("COMMIT"));
  EXPECT_EQ(GetFilePosition(L"/m/a"), 41.5);
  EXPECT_EQ(GetFilePosition(L"/m/b"), 7.0);
}

// A position stored on the UI thread after a queued one (leaving the item, the exit) is the
// one that stays, even when the queued one is still waiting for a lock.
TEST_F(BackgroundPositions, ALaterDirectSaveIsNeverOverwrittenByAnOlderQueuedOne) {
  ASSERT_TRUE(Open());
  RawDb other(DbPath());
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
  SaveFilePositionInBackground(L"/m/a", 40.0);
  std::atomic<int> saver{0};
  std::thread direct([&saver] {
    saver = tb::test::ThisThreadId();
    SaveFilePosition(L"/m/a", 50.0);
  });
  // The lock goes only once the direct save waits behind the queued one.
  std::string seen;
  EXPECT_TRUE(tb::test::WaitUntil([&saver] { return saver != 0; }) &&
              tb::test::WaitUntilThreadSleepsOnALock(saver, seen))
      << "the direct save never waited; its thread's syscall: " << seen;
  other.Exec("COMMIT");
  direct.join();
  EXPECT_EQ(GetFilePosition(L"/m/a"), 50.0);
  EXPECT_EQ(StoredPosition(other, "/m/a"), "50.0");
}

// The look-up an open makes runs off the caller's thread after the positions queued before it,
// so it finds the newest of them once the lock goes; with the store closed nothing is asked.
TEST_F(BackgroundPositions, ALookUpAnswersAfterTheQueuedPositionsWithoutHoldingUpTheCaller) {
  ASSERT_TRUE(Open());
  tb::test::PostedTasks ui;
  SetTaskPoster(ui.Poster());
  RawDb other(DbPath());
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
  const int64_t before = std::time(nullptr);
  SaveFilePositionInBackground(L"/m/Café – 東京.flac", 640.5);
  std::optional<::StoredPosition> found;
  ASSERT_TRUE(FindStoredPositionInBackground(L"/m/Café – 東京.flac",
                                             [&](::StoredPosition stored) { found = stored; }));
  EXPECT_FALSE(ui.RunUntil([&] { return found.has_value(); }, 300ms))
      << "answered while the queued position waited for the lock";
  ASSERT_TRUE(other.Exec("COMMIT"));
  ASSERT_TRUE(ui.RunUntil([&] { return found.has_value(); }, 30s)) << "never answered";
  EXPECT_EQ(found->position, 640.5);
  EXPECT_GE(found->storedAt, before);
  EXPECT_TRUE(WaitForTasks(30s));
  CloseDatabase();
  EXPECT_FALSE(FindStoredPositionInBackground(L"/m/a", [](::StoredPosition) {}));
  SetTaskPoster({});
}

// Closing waits for the queue; with the store closed nothing is queued.
TEST_F(BackgroundPositions, CloseWaitsForTheQueueAndAClosedStoreQueuesNothing) {
  ASSERT_TRUE(Open());
  SaveFilePositionInBackground(L"/m/a", 12.0);
  CloseDatabase();
  RawDb raw(DbPath());
  EXPECT_EQ(StoredPosition(raw, "/m/a"), "12.0");
  SaveFilePositionInBackground(L"/m/a", 99.0);
  WaitForBackgroundPositions();
  EXPECT_EQ(StoredPosition(raw, "/m/a"), "12.0");
}

}  // namespace
