// The repeat rules over local time, under fixed time zones: daylight-saving changes both ways,
// month ends and leap days, events fired late, and the time stored for an edited event.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "library/schedule_rules.h"
#include "test_support.h"

namespace {

// Seconds of a local "YYYY-MM-DD HH:MM[:SS]" in the current zone.
int64_t Local(const std::string& text) {
  std::tm local{};
  int seconds = 0;
  const int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                               &local.tm_mday, &local.tm_hour, &local.tm_min, &seconds);
  EXPECT_GE(read, 5) << text;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_sec = seconds;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

// "YYYY-MM-DD HH:MM ZONE" of a time, so the offset shows in a failure.
std::string Shown(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64] = "";
  localtime_r(&t, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
  return text;
}

struct Case {
  const char* zone;
  const char* scheduled;
  ScheduleRepeat repeat;
  const char* after;  // the time it fired (last_run)
  const char* next;   // shown with its zone, "" for none
};

class Zone {
 public:
  explicit Zone(const char* zone) : env_(std::in_place, "TZ", zone) { tzset(); }
  ~Zone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<tb::test::ScopedEnv> env_;
};

TEST(ScheduleRulesTest, NextOccurrenceTable) {
  using R = ScheduleRepeat;
  const Case cases[] = {
      // The local hour stays across both changes of daylight-saving time.
      {"Europe/Paris", "2025-03-29 08:00", R::Daily, "2025-03-29 08:00:40", "2025-03-30 08:00 CEST"},
      {"Europe/Paris", "2025-10-25 08:00", R::Daily, "2025-10-25 08:00:40", "2025-10-26 08:00 CET"},
      {"Europe/Paris", "2025-03-27 08:00", R::Weekly, "2025-03-27 08:00:40", "2025-04-03 08:00 CEST"},
      {"Europe/Paris", "2025-10-21 21:15", R::Weekly, "2025-10-21 21:15:10", "2025-10-28 21:15 CET"},
      {"Europe/Paris", "2025-03-15 08:00", R::Monthly, "2025-03-15 08:00:40", "2025-04-15 08:00 CEST"},
      {"America/New_York", "2025-03-08 08:00", R::Daily, "2025-03-08 08:00:40", "2025-03-09 08:00 EDT"},
      {"America/New_York", "2025-11-01 23:30", R::Daily, "2025-11-01 23:30:05", "2025-11-02 23:30 EST"},
      {"America/New_York", "2025-10-31 07:00", R::Weekdays, "2025-10-31 07:00:30", "2025-11-03 07:00 EST"},
      {"America/New_York", "2025-03-02 10:00", R::Weekends, "2025-03-02 10:00:30", "2025-03-08 10:00 EST"},
      {"America/New_York", "2025-03-08 10:00", R::Weekends, "2025-03-08 10:00:30", "2025-03-09 10:00 EDT"},
      // A time of day that the change skips comes out as the hour after.
      {"America/New_York", "2025-03-08 02:30", R::Daily, "2025-03-08 02:30:20", "2025-03-09 03:30 EDT"},
      // Weekdays and weekends.
      {"Europe/Paris", "2025-06-13 08:00", R::Weekdays, "2025-06-13 08:00:20", "2025-06-16 08:00 CEST"},
      {"Europe/Paris", "2025-06-16 08:00", R::Weekdays, "2025-06-16 08:00:20", "2025-06-17 08:00 CEST"},
      {"Europe/Paris", "2025-06-15 08:00", R::Weekends, "2025-06-15 08:00:20", "2025-06-21 08:00 CEST"},
      {"Europe/Paris", "2025-06-14 08:00", R::Weekends, "2025-06-14 08:00:20", "2025-06-15 08:00 CEST"},
      // Month ends and leap days: a month without the day takes its last day, none is skipped.
      {"Europe/Paris", "2025-01-31 09:00", R::Monthly, "2025-01-31 09:00:20", "2025-02-28 09:00 CET"},
      {"Europe/Paris", "2024-01-31 09:00", R::Monthly, "2024-01-31 09:00:20", "2024-02-29 09:00 CET"},
      {"Europe/Paris", "2025-03-31 09:00", R::Monthly, "2025-03-31 09:00:20", "2025-04-30 09:00 CEST"},
      {"Europe/Paris", "2025-02-28 09:00", R::Monthly, "2025-02-28 09:00:20", "2025-03-28 09:00 CET"},
      {"Europe/Paris", "2025-12-31 23:30", R::Monthly, "2025-12-31 23:30:20", "2026-01-31 23:30 CET"},
      {"Europe/Paris", "2024-02-28 08:00", R::Daily, "2024-02-28 08:00:20", "2024-02-29 08:00 CET"},
      {"Europe/Paris", "2024-02-29 08:00", R::Daily, "2024-02-29 08:00:20", "2024-03-01 08:00 CET"},
      // Fired late (the program was closed): the first occurrence after the late firing.
      {"Europe/Paris", "2025-06-01 08:00", R::Daily, "2025-06-04 08:00:40", "2025-06-05 08:00 CEST"},
      {"Europe/Paris", "2025-06-01 08:00", R::Daily, "2025-06-04 07:59:00", "2025-06-04 08:00 CEST"},
      {"Europe/Paris", "1971-01-01 08:00", R::Daily, "2025-06-04 12:00", "2025-06-05 08:00 CEST"},
      {"Europe/Paris", "2025-01-02 08:00", R::Weekly, "2025-06-04 12:00", "2025-06-05 08:00 CEST"},
      {"Europe/Paris", "2025-01-10 08:00", R::Weekdays, "2025-06-07 12:00", "2025-06-09 08:00 CEST"},
      {"Europe/Paris", "2023-05-20 08:00", R::Monthly, "2025-06-25 12:00", "2025-07-20 08:00 CEST"},
      // No next time.
      {"Europe/Paris", "2025-06-01 08:00", R::Once, "2025-06-01 08:00:40", ""},
      {"Europe/Paris", "2025-06-01 08:00", static_cast<R>(9), "2025-06-01 08:00:40", ""},
  };
  for (const Case& c : cases) {
    Zone zone(c.zone);
    const std::optional<int64_t> next =
        NextOccurrence(Local(c.scheduled), c.repeat, Local(c.after));
    EXPECT_EQ(next ? Shown(*next) : "", c.next)
        << c.zone << " " << c.scheduled << " repeat " << static_cast<int>(c.repeat);
  }
}

TEST(ScheduleRulesTest, EachStepOfAMonthlyEventStaysInItsMonth) {
  Zone zone("America/New_York");
  int64_t time = Local("2025-01-31 06:00");
  std::string months;
  for (int i = 0; i < 4; ++i) {
    time = NextOccurrence(time, ScheduleRepeat::Monthly, time).value_or(0);
    months += Shown(time).substr(0, 10) + " ";
  }
  EXPECT_EQ(months, "2025-02-28 2025-03-28 2025-04-28 2025-05-28 ");
}

TEST(ScheduleRulesTest, AnEditedEventBeforeItsLastRunMovesPastIt) {
  Zone zone("Europe/Paris");
  const int64_t lastRun = Local("2025-06-10 08:00:30");
  // A daily event set back to 07:00 of the day it last ran fires the next day at 07:00.
  EXPECT_EQ(Shown(ArmedTime(Local("2025-06-10 07:00"), ScheduleRepeat::Daily, lastRun)),
            "2025-06-11 07:00 CEST");
  EXPECT_EQ(Shown(ArmedTime(Local("2025-06-10 07:00"), ScheduleRepeat::Weekdays, lastRun)),
            "2025-06-11 07:00 CEST");
  // A time after the last run stays; a one-time event keeps its time whatever it is.
  EXPECT_EQ(ArmedTime(Local("2025-06-10 09:00"), ScheduleRepeat::Daily, lastRun),
            Local("2025-06-10 09:00"));
  EXPECT_EQ(ArmedTime(Local("2025-06-10 07:00"), ScheduleRepeat::Once, lastRun),
            Local("2025-06-10 07:00"));
  EXPECT_EQ(ArmedTime(Local("2025-06-10 07:00"), ScheduleRepeat::Daily, 0),
            Local("2025-06-10 07:00"));
}

}  // namespace
