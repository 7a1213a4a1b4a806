#pragma once
// When a scheduled event is due next: the repeat rules over local time, with no state of their
// own (the time zone of the process, TZ, is their only other input). Any thread.
//
// A repeating event keeps its local time of day: an event at 08:00 stays at 08:00 across a
// change of daylight-saving time. A monthly event keeps its day of the month; in a month
// without that day (the 31st in April, the 29th in a common February) it falls on the month's
// last day, and stays on that day from then on.
#include <cstdint>
#include <optional>

#include "library/store/database.h"

// The first occurrence later than `after` of an event that was due at `scheduled`: Daily one day
// on, Weekly seven days on, Weekdays the next Monday to Friday, Weekends the next Saturday or
// Sunday, Monthly the next month, each step taken from `scheduled` until later than `after`
// (an event fired days late gets its next time in the future, once). Nothing for Once, for a
// repeat value outside the rules, and for a time the C library cannot convert.
std::optional<int64_t> NextOccurrence(int64_t scheduled, ScheduleRepeat repeat, int64_t after);

// The time to store for an event saved with the time `chosen`: a repeating event whose chosen
// time is not later than its last run would never be due again, so it moves to its first
// occurrence after that run. Other events keep the chosen time.
int64_t ArmedTime(int64_t chosen, ScheduleRepeat repeat, int64_t lastRun);
