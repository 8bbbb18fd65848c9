// Draws the virtual PC's text screen in the Win32 console, by the layout,
// marks and rows-above rules of the terminal host (screen_layout.h,
// screen_marks.h, host_overlay.h): the 80x25 screen at the left, below the
// newest history on a tall console; a console of 24 rows leaves out one PC
// row (the top one or the one above the key hints) and marks the last cell
// with an arrow towards it; the marker over the free cells of the last
// row; the times beside the rows on a console of kTimesMinCols columns or
// more; the host row's text on the row below the screen, or in the console
// title when there is none. A console smaller than 80x24 shows a one-line
// notice until it is resized.
//
// The screen is drawn into a console screen buffer of its own, as large as
// the window, so the user's console comes back as it was; a console that
// does not repaint the user's buffer when it is made active again (wine's
// on a terminal) is cleared first and then given the user's cells again,
// so nothing of the screen stays behind. Only rows that changed since the
// last frame are written (WriteConsoleOutputW); the console's size is
// looked at on each resize event and each frame.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/base/restore_stack.h"
#include "host/screen/posix/screen_renderer.h"
#include "host/screen/screen_layout.h"

class ConsoleScreen {
 public:
  // The `k`-th line above the screen (0 right above it) and its time; false
  // when there is none (history_above.h's LinesAbove).
  using LinesAbove = std::function<bool(const ScreenImage&, int k, uint16_t* cells, int64_t* time_ms)>;
  // The time column's text beside the `k`-th line above the screen.
  using TimeAbove = std::function<std::string(const ScreenImage&, int k)>;

  // Takes the console for drawing; each step's undo goes onto `restore`.
  bool Take(RestoreStack& restore, std::string* error);
  // Rows above the screen for the history on a tall console, from the
  // console's height (0 keeps the screen at the top).
  void ShowRowsAbove(std::function<int(int rows)> rows_above) { rows_above_ = std::move(rows_above); }
  // Looks at the console window's size; true when it changed.
  bool CheckSize();
  const ScreenLayout& Layout() const { return layout_; }
  // `at_rest`: drawn while the program waits (not half way through a page).
  void Draw(const ScreenImage& image, const HostMarks& marks, bool at_rest, const LinesAbove& above,
            const TimeAbove& time_above);

 private:
  void Lay(int rows, int cols);
  void Clear();
  void DrawNotice();
  void DrawStatus(const std::string& status);
  // Writes host row `row` from `cells` (width of them) when it differs from
  // what the row shows.
  void WriteRow(int row, const std::vector<CHAR_INFO>& cells);
  void PlaceCursor(const ScreenImage& image);

  HANDLE out_ = INVALID_HANDLE_VALUE;
  int rows_ = 0, cols_ = 0;
  ScreenLayout layout_;
  HiddenRowChooser chooser_;
  std::function<int(int)> rows_above_;
  bool valid_ = false;
  bool notice_shown_ = false;
  std::vector<std::vector<CHAR_INFO>> shown_;  // what each host row shows
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_shown_ = -1;
  std::string status_shown_;
  bool status_valid_ = false;
  std::wstring title_;
};
