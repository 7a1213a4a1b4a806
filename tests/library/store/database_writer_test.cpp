// The store's writer: what the UI thread hands it runs on a connection of its own, so a file
// another program holds locked holds up the writer and never the caller, and its result comes
// back on the UI thread once the lock goes.
#include <gtest/gtest.h>

#include <string>

#include "app/task_runner.h"
#include "database_support.h"
#include "library/store/database.h"
#include "posted_tasks.h"

namespace {

using namespace std::chrono_literals;

class StoreWriter : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    SetTaskPoster(ui_.Poster());
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForTasks(30s));
    SetTaskPoster({});
    DatabaseTest::TearDown();
  }
  tb::test::PostedTasks ui_;
};

TEST_F(StoreWriter, AWriteWaitsForAnotherProgramsLockOffTheCallersThread) {
  ASSERT_TRUE(Open());
  RawDb other(DbPath());
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
  std::vector<PodcastSubscription> feeds = {{0, L"Ö1 – Radiokolleg", L"http://127.0.0.1/ö1.xml", L"", 0, 0},
                                            {0, L"東京ポッドキャスト", L"http://127.0.0.1/t.xml", L"", 0, 0}};
  int32_t added = -2;
  ASSERT_TRUE(RunStoreWrite(
      TaskToken(), [feeds] { return AddPodcastSubscriptions(feeds); },
      [&](int32_t n) { added = n; }));
  // The caller has its answer at once; the rows wait for the lock.
  EXPECT_EQ(added, -2);
  EXPECT_EQ(other.Value("SELECT COUNT(*) FROM podcast_subscriptions"), "0");
  ASSERT_TRUE(other.Exec("COMMIT"));
  ASSERT_TRUE(ui_.RunUntil([&] { return added != -2; }, 30s)) << "the write never came back";
  EXPECT_EQ(added, 2);
  const std::vector<PodcastSubscription> stored = GetPodcastSubscriptions();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, L"Ö1 – Radiokolleg");
  EXPECT_EQ(stored[1].name, L"東京ポッドキャスト");
}

// The writer's statements never run on the UI thread's connection: with the database closed
// they fail as the UI thread's would.
TEST_F(StoreWriter, AWriteToAClosedDatabaseFails) {
  int32_t added = -2;
  RunStoreWrite(
      TaskToken(), [] { return AddRadioFavorite(L"Radio", L"http://127.0.0.1/r"); },
      [&](int32_t id) { added = id; });
  ASSERT_TRUE(ui_.RunUntil([&] { return added != -2; }, 30s));
  EXPECT_EQ(added, -1);
}

}  // namespace
