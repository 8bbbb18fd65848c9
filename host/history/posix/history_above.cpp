/*
 * Paints the terminal rows above the PC screen with the lines that came before it. Each row's
 * cells come from the caller's `lines` and go out through the renderer, followed by the row's time
 * where the terminal is wide enough. The cursor is placed last, since drawing moves it.
 */
#include "host/history/posix/history_above.h"

#include <curses.h>

#include <algorithm>

#include "host/screen/screen_marks.h"

void DrawHistoryAbove(ScreenRenderer& renderer, const LinesAbove& lines, const ScreenImage& image) {
  const int rows = renderer.Top();
  if (rows <= 0) return;
  constexpr uint16_t kBlank = ' ' | 0x07 << 8;
  const bool times = renderer.Layout().host_cols() >= kTimesMinCols;
  const uint8_t time_attribute = TimeColumnAttribute(image.monochrome);
  for (int r = 0; r < rows; ++r) {
    // Row rows-1 holds the line right above the screen.
    uint16_t cells[kHistoryCols];
    int64_t time_ms = kNoTime;
    if (!lines(image, rows - 1 - r, cells, &time_ms)) std::fill(cells, cells + kHistoryCols, kBlank);
    for (int c = 0; c < kScreenCols; ++c) renderer.DrawCell(r, c, cells[c], image.monochrome);
    if (!times) continue;
    const std::string text = TimeAboveText(image, lines, rows - 1 - r);
    for (int c = 0; c < kTimeColumnCells; ++c) {
      if (text[static_cast<size_t>(c)] == ' ') {
        attr_set(A_NORMAL, 0, nullptr);
        mvaddch(r, kScreenCols + c, ' ');
      } else {
        renderer.DrawCell(r, kScreenCols + c,
                          static_cast<uint16_t>(time_attribute << 8 | static_cast<uint8_t>(text[static_cast<size_t>(c)])),
                          image.monochrome);
      }
    }
  }
  if (image.show_cursor && image.cursor_row >= 0 && image.cursor_row < kScreenRows) {
    move(rows + image.cursor_row, image.cursor_col);
  }
  refresh();
}
