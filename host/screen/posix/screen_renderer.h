// Draws the virtual PC's text screen on the host terminal with ncursesw.
//
// The 80x25 screen stands at the left of the host terminal, at its top or
// below the rows the host keeps above it (SetTop); a terminal
// of 24 rows leaves out one PC row (ScreenLayout says which host row shows
// which PC row) and marks the last row with an arrow towards the row left
// out. A shadow copy of what each host row shows keeps redraws to the cells
// that changed. A host terminal smaller than 80x24 shows a one-line notice
// until it is resized; nothing of the screen is lost meanwhile.
//
// Besides the PC's cells the host draws its own marks, never into video
// memory: a short marker over the free cells of the last row (columns
// 46-61, between the key hints and the status line), and, where the
// terminal has a row below the screen, the long status text there (or in
// the terminal title when it has none). A terminal of kTimesMinCols columns
// or more shows the rows' times beside them when the picture asks for them
// (time_column.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/screen/screen_layout.h"
#include "host/screen/time_column.h"

// What the renderer draws: cells as video memory holds them (character low,
// attribute high) and the hardware cursor.
struct ScreenImage {
  uint16_t cells[kScreenCols * kScreenRows] = {};
  int cursor_row = 0;
  int cursor_col = 0;
  bool show_cursor = true;
  bool monochrome = false;
  // A row that a terminal of 24 rows must show besides the cursor's (the
  // match a history search found); -1 none.
  int keep_row = -1;
  // The times beside the rows (time_column.h): the mode, whether the
  // terminal has room for the column, and for each row when it was written
  // and when the row before it in its window was.
  TimeMode time_mode = TimeMode::kOff;
  bool times_beside = false;
  RowTimes times;
  RowTimes before;
};

// The host's own marks beside the PC's screen.
struct HostMarks {
  // A few words over the free cells of the last row ("COM1 lost"); empty
  // for none. At most kMarkerCells - 2 characters show. A quiet marker (the
  // cursor row's time) is drawn in the key hints' colours, not as a badge.
  std::string marker;
  bool quiet = false;
  // The whole story for the row below the screen or the title ("COM1:
  // /dev/ttyUSB0: unplugged"); empty when nothing is wrong.
  std::string status;
  bool operator==(const HostMarks&) const = default;
};

inline constexpr int kMarkerCol = 46;
inline constexpr int kMarkerCells = 16;

class ScreenRenderer {
 public:
  // Call after ncurses has taken the terminal.
  ScreenRenderer();
  // Gives the terminal back the title it had, if this renderer set one.
  ~ScreenRenderer();
  ScreenRenderer(const ScreenRenderer&) = delete;
  ScreenRenderer& operator=(const ScreenRenderer&) = delete;
  // The host terminal's size changed (or is first known).
  void Resize(int rows, int cols);
  // Draws what changed since the last Draw. `at_rest`: the program waits,
  // so the screen is whole (not half way through a page).
  void Draw(const ScreenImage& image, const HostMarks& marks, bool at_rest = true);
  // Forgets what the terminal shows, so the next Draw repaints everything.
  void Invalidate() { valid_ = false; }
  // Rows of the terminal above the screen that the host draws itself (the
  // newest history on a tall terminal); the screen and its host row move
  // down by them.
  void SetTop(int rows);
  int Top() const { return layout_.Top(); }
  const ScreenLayout& Layout() const { return layout_; }
  // One cell at a terminal row and column, in the screen's colours.
  void DrawCell(int host_row, int col, uint16_t cell, bool monochrome);

 private:
  void DrawRows(const uint16_t* cells, bool monochrome);
  void DrawTimes(const ScreenImage& image);
  void DrawBlank(int host_row, int col);
  void DrawStatus(const std::string& status);
  void DrawNotice();
  void Lay(int rows, int cols, int top);
  void PlaceCursor(const ScreenImage& image);

  ScreenLayout layout_;
  HiddenRowChooser chooser_;
  int depth_ = 0;  // ColourDepth
  bool valid_ = false;
  bool notice_shown_ = false;
  bool monochrome_ = false;
  // What each host row of the screen shows, cell by cell.
  uint16_t shadow_[kScreenCols * kScreenRows] = {};
  // What the time column shows beside each host row of the screen.
  std::string times_shown_[kScreenRows];
  std::string status_shown_;
  bool status_valid_ = false;  // status_shown_ is what the terminal shows
  bool title_supported_ = false;
  bool title_saved_ = false;  // the terminal's own title is on its stack
};
