// The repeat rules of scheduled events, counted in local calendar days and months.
#include "library/schedule_rules.h"

#include <algorithm>
#include <ctime>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), and back.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

int DaysInMonth(int64_t year, int month) {
  const int64_t next = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
  return static_cast<int>(next - DaysFromCivil(year, month, 1));
}

// 0 = Sunday; 1970-01-01 was a Thursday.
int WeekDay(int64_t days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

// A local time: its calendar day and its time of day.
struct LocalTime {
  int64_t days;
  int hour, minute, second;
};

std::optional<LocalTime> ToLocal(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  return LocalTime{DaysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday),
                   local.tm_hour, local.tm_min, local.tm_sec};
}

// The moment of the day `days` at the time of day of `clock`, daylight saving decided by the
// local rules; a time of day that the change skips comes out as the hour after.
std::optional<int64_t> FromLocal(int64_t days, const LocalTime& clock) {
  const CivilDate date = CivilFromDays(days);
  if (date.year - 1900 < INT32_MIN || date.year - 1900 > INT32_MAX) return std::nullopt;
  std::tm local{};
  local.tm_year = static_cast<int>(date.year - 1900);
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = clock.hour;
  local.tm_min = clock.minute;
  local.tm_sec = clock.second;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(t);
}

bool DayFits(ScheduleRepeat repeat, int64_t days) {
  const int weekDay = WeekDay(days);
  if (repeat == ScheduleRepeat::Weekdays) return weekDay >= 1 && weekDay <= 5;
  if (repeat == ScheduleRepeat::Weekends) return weekDay == 0 || weekDay == 6;
  return true;
}

// Days (Daily, Weekly, Weekdays, Weekends): the step is one day or a week. A long gap is jumped
// in whole steps to a few days before `after`, so a time years old costs no more than a recent one.
std::optional<int64_t> NextByDays(const LocalTime& start, ScheduleRepeat repeat, int64_t after) {
  const int step = repeat == ScheduleRepeat::Weekly ? 7 : 1;
  int64_t days = start.days + step;
  if (const auto afterLocal = ToLocal(after); afterLocal && afterLocal->days - 8 > days) {
    days += (afterLocal->days - 8 - days) / step * step;
  }
  for (int tries = 0; tries < 64; ++tries, days += step) {
    if (!DayFits(repeat, days)) continue;
    const std::optional<int64_t> candidate = FromLocal(days, start);
    if (!candidate) return std::nullopt;
    if (*candidate > after) return candidate;
  }
  return std::nullopt;
}

std::optional<int64_t> NextByMonths(const LocalTime& start, int64_t after) {
  const CivilDate first = CivilFromDays(start.days);
  int64_t month = first.year * 12 + (first.month - 1) + 1;
  if (const auto afterLocal = ToLocal(after)) {
    const CivilDate until = CivilFromDays(afterLocal->days);
    const int64_t untilMonth = until.year * 12 + (until.month - 1);
    if (untilMonth - 1 > month) month = untilMonth - 1;
  }
  for (int tries = 0; tries < 4; ++tries, ++month) {
    const int64_t year = month >= 0 ? month / 12 : (month - 11) / 12;
    const int monthOfYear = static_cast<int>(month - year * 12) + 1;
    const int day = std::min(first.day, DaysInMonth(year, monthOfYear));
    const std::optional<int64_t> candidate = FromLocal(DaysFromCivil(year, monthOfYear, day), start);
    if (!candidate) return std::nullopt;
    if (*candidate > after) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> NextOccurrence(int64_t scheduled, ScheduleRepeat repeat, int64_t after) {
  tzset();  // localtime_r need not look at TZ again, mktime does: both see the same zone
  const std::optional<LocalTime> start = ToLocal(scheduled);
  if (!start) return std::nullopt;
  switch (repeat) {
    case ScheduleRepeat::Daily:
    case ScheduleRepeat::Weekly:
    case ScheduleRepeat::Weekdays:
    case ScheduleRepeat::Weekends:
      return NextByDays(*start, repeat, after);
    case ScheduleRepeat::Monthly:
      return NextByMonths(*start, after);
    case ScheduleRepeat::Once:
      break;
  }
  return std::nullopt;
}

int64_t ArmedTime(int64_t chosen, ScheduleRepeat repeat, int64_t lastRun) {
  if (chosen > lastRun) return chosen;
  return NextOccurrence(chosen, repeat, lastRun).value_or(chosen);
}
