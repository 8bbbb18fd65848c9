// When each row of the PC screen was last written, by the host's clock.
//
// The program stores its cells straight into video memory, so no store is
// seen as it happens: the host looks at the displayed buffer at every pass
// (about once a millisecond while the program runs, and before each wait)
// and stamps the rows that changed since the last look with the time. A row
// being written character by character keeps being stamped, so its stamp is
// the time of its last character, to the millisecond. A scroll of a
// window moves the stamps with their rows, and hands over those of the rows
// it pushes off the top (they go into the history with their rows).
#pragma once

#include <cstdint>
#include <functional>

#include "host/screen/time_column.h"

inline constexpr int kClockRows = 25;
inline constexpr int kClockCols = 80;

class RowClock {
 public:
  // `now_ms`: wall-clock milliseconds, read only when a row changed.
  explicit RowClock(std::function<int64_t()> now_ms) : now_ms_(std::move(now_ms)) {}

  // Looks at the displayed buffer (80x25 cells, character low) and stamps
  // the rows that changed.
  void Look(const uint8_t* video);
  // Just before a scroll of the rectangle by `count` rows: stamps what
  // changed, puts the stamps of the rows leaving into `leaving` (count of
  // them) and moves the others up with their rows.
  void Scrolling(const uint8_t* video, int count, int top, int left, int bottom, int right,
                 int64_t* leaving);
  // The stamp of `row`; kNoTime when it was never written.
  int64_t Stamp(int row) const { return row >= 0 && row < kClockRows ? stamps_[row] : kNoTime; }

 private:
  std::function<int64_t()> now_ms_;
  uint16_t shadow_[kClockRows * kClockCols] = {};
  int64_t stamps_[kClockRows] = {kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime,
                                 kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime,
                                 kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime, kNoTime,
                                 kNoTime, kNoTime, kNoTime, kNoTime};
};
