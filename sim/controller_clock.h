// The controller's calendar clock. It runs from the host's monotonic clock
// and starts at the host's local time; `date` and `time` set it. It counts
// civil seconds with no time zone, so setting it is exact and it never jumps
// with daylight saving.
#pragma once

#include <cstdint>

struct CivilTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class ControllerClock {
 public:
  // Starts at `start` when the monotonic clock reads `now_ms`.
  ControllerClock(CivilTime start, int64_t now_ms);
  // Starts at the host's local time.
  explicit ControllerClock(int64_t now_ms);

  CivilTime Now(int64_t now_ms) const;
  // Both return false (and change nothing) for a date or time that does not
  // exist; SetDate keeps the time of day and SetTime the date.
  bool SetDate(int year, int month, int day, int64_t now_ms);
  bool SetTime(int hour, int minute, int second, int64_t now_ms);

 private:
  int64_t base_seconds_;  // civil seconds since 1970-01-01 at base_ms_
  int64_t base_ms_;
};

bool ValidDate(int year, int month, int day);
