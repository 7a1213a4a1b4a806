// The minute check on a real database: each due event fires once and moves on by its repeat
// rule, an event whose firing cannot be stored waits for a later check. The events here have an
// action outside the three, which plays and records nothing.
#include <chrono>
#include <ctime>

#include "app/task_runner.h"
#include "database_support.h"
#include "library/schedule_rules.h"
#include "library/scheduler.h"
#include "library/store/database.h"
#include "posted_tasks.h"

namespace {

constexpr auto kNoAction = static_cast<ScheduleAction>(7);
// The firings are stored on the store's writer; its job ends well within this on a busy machine.
constexpr std::chrono::seconds kPatience{30};

class SchedulerCheck : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(Open());
    SetTaskPoster(ui_.Poster());
  }
  void TearDown() override {
    SetTaskPoster({});
    DatabaseTest::TearDown();
  }
  // The minute's check, its firings stored on the store's writer and taken back on the UI thread.
  void Check() {
    CheckScheduledEvents();
    ASSERT_TRUE(WaitForTasks(kPatience)) << "the firing was never stored";
    ui_.RunUntil([this] { return ui_.Waiting() == 0; }, std::chrono::milliseconds(0));
  }
  static int32_t Add(const wchar_t* name, int64_t when, ScheduleRepeat repeat, bool enabled = true) {
    return AddScheduledEvent(name, kNoAction, ScheduleSourceType::File, L"/m/x.wav", 0, when,
                             repeat, enabled, 0, ScheduleStopAction::Both);
  }
  static ScheduledEvent Event(int32_t id) {
    for (const ScheduledEvent& e : GetScheduledEvents()) {
      if (e.id == id) return e;
    }
    ADD_FAILURE() << "no event " << id;
    return {};
  }
  tb::test::PostedTasks ui_;
};

TEST_F(SchedulerCheck, EachDueEventFiresOnceAndMovesOn) {
  const int64_t now = std::time(nullptr);
  const int64_t threeDaysAgo = now - 3 * 86400 - 40;
  const int32_t daily = Add(L"daily", threeDaysAgo, ScheduleRepeat::Daily);
  const int32_t once = Add(L"once", now - 5, ScheduleRepeat::Once);
  const int32_t off = Add(L"off", now - 5, ScheduleRepeat::Weekly, false);
  const int32_t future = Add(L"future", now + 3600, ScheduleRepeat::Daily);

  Check();
  const ScheduledEvent d = Event(daily);
  EXPECT_GE(d.lastRun, now);
  EXPECT_EQ(d.scheduledTime, NextOccurrence(threeDaysAgo, ScheduleRepeat::Daily, d.lastRun));
  EXPECT_GT(d.scheduledTime, d.lastRun);
  EXPECT_TRUE(d.enabled);
  const ScheduledEvent o = Event(once);
  EXPECT_FALSE(o.enabled);
  EXPECT_EQ(o.scheduledTime, now - 5);
  EXPECT_GE(o.lastRun, now);
  EXPECT_EQ(Event(off).lastRun, 0);
  EXPECT_EQ(Event(future).lastRun, 0);

  // The next check finds nothing due: nothing moves again.
  const int64_t dailyRun = d.lastRun;
  Check();
  EXPECT_EQ(Event(daily).lastRun, dailyRun);
  EXPECT_EQ(Event(daily).scheduledTime, d.scheduledTime);
  EXPECT_TRUE(GetDueScheduledEvents().empty());
}

TEST_F(SchedulerCheck, AnEventWhoseFiringCannotBeStoredWaitsForALaterCheck) {
  const int64_t now = std::time(nullptr);
  const int32_t daily = Add(L"daily", now - 30, ScheduleRepeat::Daily);
  RawDb raw(DbPath());
  ASSERT_TRUE(raw.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF last_run ON scheduled_events "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

  Check();
  EXPECT_EQ(Event(daily).lastRun, 0);
  EXPECT_EQ(Event(daily).scheduledTime, now - 30);  // not moved: it did not fire

  ASSERT_TRUE(raw.Exec("DROP TRIGGER refuse"));
  Check();
  EXPECT_GE(Event(daily).lastRun, now);
  EXPECT_GT(Event(daily).scheduledTime, now);
}

}  // namespace
