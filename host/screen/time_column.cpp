/*
 * Turns row time stamps into short texts for display. TimeText picks the clock or delta form by
 * the mode and gives an empty text where a stamp it needs is missing; CursorTimeText looks for the
 * row to report and passes that row's stamps on to TimeText.
 */
#include "host/screen/time_column.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "host/screen/pc_windows.h"
#include "host/screen/posix/screen_renderer.h"

TimeMode NextTimeMode(TimeMode mode) {
  switch (mode) {
    case TimeMode::kOff: return TimeMode::kClock;
    case TimeMode::kClock: return TimeMode::kDelta;
    case TimeMode::kDelta: break;
  }
  return TimeMode::kOff;
}

const char* TimeModeName(TimeMode mode) {
  switch (mode) {
    case TimeMode::kClock: return "clock";
    case TimeMode::kDelta: return "delta";
    case TimeMode::kOff: break;
  }
  return "off";
}

namespace {

// Rounds down for a positive b, where / rounds towards zero: -1 ms falls in second -1 with 999 ms
// left over, so ClockText never prints a negative fraction.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

std::string ClockText(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(FloorDiv(ms, 1000));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms - FloorDiv(ms, 1000) * 1000));
  return text;
}

// At most 12 characters: +0.250, +59.999, +12:03.5, +3:12:03, +99999:59:59.
std::string DeltaText(int64_t ms) {
  char text[48];
  if (ms < 0) ms = 0;  // the wall clock was set back
  const long long total = ms;
  if (total < 60'000) {
    std::snprintf(text, sizeof text, "+%lld.%03lld", total / 1000, total % 1000);
  } else if (total < 3'600'000) {
    // Tenths are cut, not rounded: 723,560 ms gives +12:03.5.
    std::snprintf(text, sizeof text, "+%lld:%02lld.%lld", total / 60'000, total / 1000 % 60, total / 100 % 10);
  } else {
    const long long hours = total / 3'600'000 > 99999 ? 99999 : total / 3'600'000;
    std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", hours, total / 60'000 % 60, total / 1000 % 60);
  }
  return text;
}

}  // namespace

std::string TimeText(TimeMode mode, int64_t ms, int64_t before_ms) {
  if (ms == kNoTime) return {};
  switch (mode) {
    case TimeMode::kClock: return ClockText(ms);
    // kNoTime is the smallest int64_t, so it has to be caught before the subtraction, which could
    // overflow.
    case TimeMode::kDelta: return before_ms == kNoTime ? std::string() : DeltaText(ms - before_ms);
    case TimeMode::kOff: break;
  }
  return {};
}

std::string CursorTimeText(const ScreenImage& image) {
  if (image.time_mode == TimeMode::kOff) return {};
  const PcWindowRows window = RowsOf(CurrentWindow(image));
  // Starts no lower than the window's last row and stops at the first stamped row, even if that
  // row's delta text is empty.
  for (int r = std::min(image.cursor_row, window.bottom); r >= window.top; --r) {
    if (image.times.ms[r] != kNoTime) return TimeText(image.time_mode, image.times.ms[r], image.before.ms[r]);
  }
  return {};
}
