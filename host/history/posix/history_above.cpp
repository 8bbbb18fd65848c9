#include "host/history/posix/history_above.h"

#include <curses.h>

#include <algorithm>

#include "host/screen/pc_windows.h"

int RowsAboveScreen(int terminal_rows) {
  const int spare = terminal_rows - kScreenRows - 1;
  return spare > 0 ? spare : 0;
}

bool NewestHistoryAbove(const ScreenHistory& history, const ScreenImage& image, int k, uint16_t* cells) {
  const Scrollback& kept = history.Of(TopWindow(image));
  if (k < 0 || static_cast<size_t>(k) >= kept.size()) return false;
  kept.Row(kept.size() - 1 - static_cast<size_t>(k), cells);
  return true;
}

void DrawHistoryAbove(ScreenRenderer& renderer, const LinesAbove& lines, const ScreenImage& image) {
  const int rows = renderer.Top();
  if (rows <= 0) return;
  constexpr uint16_t kBlank = ' ' | 0x07 << 8;
  for (int r = 0; r < rows; ++r) {
    // Row rows-1 holds the line right above the screen.
    uint16_t cells[kHistoryCols];
    if (!lines(image, rows - 1 - r, cells)) std::fill(cells, cells + kHistoryCols, kBlank);
    for (int c = 0; c < kScreenCols; ++c) renderer.DrawCell(r, c, cells[c], image.monochrome);
  }
  if (image.show_cursor && image.cursor_row >= 0 && image.cursor_row < kScreenRows) {
    move(rows + image.cursor_row, image.cursor_col);
  }
  refresh();
}
