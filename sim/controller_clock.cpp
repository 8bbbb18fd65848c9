/*
 * Keeps a calendar clock as a pair of bases: a count of civil seconds and the now_ms reading it
 * belongs to. Reading adds the whole seconds passed since then; setting takes the current time,
 * replaces its date or time of day, and stores the result with now_ms as the new pair.
 */
#include "sim/controller_clock.h"

#include <chrono>
#include <ctime>

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

int64_t SecondsOf(const CivilTime& t) {
  const sys_days days = year_month_day(year(t.year), month(static_cast<unsigned>(t.month)),
                                       day(static_cast<unsigned>(t.day)));
  return static_cast<int64_t>(days.time_since_epoch().count()) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

CivilTime TimeOf(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // C++ division rounds toward zero, so times before 1970 need a step down: -1 gives rest 86399
  // and day -1, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const year_month_day date{sys_days(std::chrono::days(days))};
  return CivilTime{static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                   static_cast<int>(unsigned(date.day())), static_cast<int>(rest / 3600),
                   static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

CivilTime HostLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_sec can be 60 in a leap second, which this clock does not have.
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
}

// Rounds down below zero too: -1 ms gives -1 s, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool ValidDate(int y, int m, int d) {
  if (y < 1980 || y > 2099 || m < 1 || m > 12 || d < 1) return false;
  // ok() knows month lengths and leap years: 02-29 passes in 2024 and fails in 2023.
  return year_month_day(year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d)))
      .ok();
}

ControllerClock::ControllerClock(CivilTime start, int64_t now_ms)
    : base_seconds_(SecondsOf(start)), base_ms_(now_ms) {}

ControllerClock::ControllerClock(int64_t now_ms) : ControllerClock(HostLocalTime(), now_ms) {}

CivilTime ControllerClock::Now(int64_t now_ms) const {
  return TimeOf(base_seconds_ + FloorDiv(now_ms - base_ms_, 1000));
}

bool ControllerClock::SetDate(int y, int m, int d, int64_t now_ms) {
  if (!ValidDate(y, m, d)) return false;
  CivilTime t = Now(now_ms);
  t.year = y;
  t.month = m;
  t.day = d;
  // Both bases must move together; with the old base_ms_, the time already passed would be counted
  // twice.
  base_seconds_ = SecondsOf(t);
  base_ms_ = now_ms;
  return true;
}

bool ControllerClock::SetTime(int hour, int minute, int second, int64_t now_ms) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  CivilTime t = Now(now_ms);
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  base_seconds_ = SecondsOf(t);
  base_ms_ = now_ms;
  return true;
}
