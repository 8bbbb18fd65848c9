// Times beside the screen: when each row of the controller's text was last
// written, as the host saw it (host/history/row_clock.h stamps the rows).
//
// The column stands right of the PC screen on a terminal of at least
// kTimesMinCols columns: the local time of the row's last character
// (HH:MM:SS.mmm), or the time since the row before it in the same window
// (+0.250, +12:03.5), or nothing. A row of blanks has no time. Narrower
// terminals show only the cursor row's time, in the free cells of the last
// row. The mode is the user's (a host command cycles it), and drawn by the
// host only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

enum class TimeMode : uint8_t { kOff, kClock, kDelta };
// Off, clock, delta, off again.
TimeMode NextTimeMode(TimeMode mode);
// "clock", "delta" or "off", for the host's notice and help.
const char* TimeModeName(TimeMode mode);

inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
// A blank cell, the text (12 cells at most) and a blank.
inline constexpr int kTimeColumnCells = 14;
inline constexpr int kTimesMinCols = 80 + kTimeColumnCells;

// The row times of a picture: wall-clock milliseconds, kNoTime for none.
struct RowTimes {
  int64_t ms[25];
  RowTimes() {
    for (int64_t& t : ms) t = kNoTime;
  }
  bool operator==(const RowTimes&) const = default;
};

// The text for a row written at `ms` whose window's previous row was written
// at `before_ms`: "16:45:01.234" in kClock, "+0.250" in kDelta, empty for
// no time (or no time before, in kDelta).
std::string TimeText(TimeMode mode, int64_t ms, int64_t before_ms);

struct ScreenImage;
// The time of the cursor's row for the last row of a narrow terminal: the
// cursor row's own, or (on the fresh row after a line end) that of the
// nearest row above it in its window; empty when the picture has none.
std::string CursorTimeText(const ScreenImage& image);
