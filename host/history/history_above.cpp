/*
 * Finds the history lines, and their times, that a tall terminal shows above the PC screen,
 * counting upwards from the screen's top row.
 */
#include "host/history/history_above.h"

#include "host/screen/pc_windows.h"
#include "host/screen/screen_marks.h"

int RowsAboveScreen(int terminal_rows) {
  // The 1 is the host row; a terminal of kScreenRows + 4 rows has 3 to spare.
  const int spare = terminal_rows - kScreenRows - 1;
  return spare > 0 ? spare : 0;
}

bool NewestHistoryAbove(const ScreenHistory& history, const ScreenImage& image, int k, uint16_t* cells,
                        int64_t* time_ms) {
  const Scrollback& kept = history.Of(TopWindow(image));
  if (k < 0 || static_cast<size_t>(k) >= kept.size()) return false;
  // Row 0 is the oldest: with 10 rows kept, k = 0 reads row 9 and k = 9 row 0.
  const size_t row = kept.size() - 1 - static_cast<size_t>(k);
  kept.Row(row, cells);
  *time_ms = kept.Time(row);
  return true;
}

std::string TimeAboveText(const ScreenImage& image, const LinesAbove& lines, int k) {
  ScreenImage row;
  row.time_mode = image.time_mode;
  uint16_t cells[kScreenCols];
  if (image.time_mode == TimeMode::kOff || !lines(image, k, cells, &row.times.ms[0])) return TimeColumnText(row, -1);
  // The line before it is the next one up; blank lines have no time.
  constexpr int kLookBack = 100;
  // `cells` is only scratch space here; the time is what is wanted.
  for (int up = k + 1; up <= k + kLookBack && row.before.ms[0] == kNoTime; ++up) {
    if (!lines(image, up, cells, &row.before.ms[0])) break;
  }
  return TimeColumnText(row, 0);
}
