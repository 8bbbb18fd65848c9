// Which host terminal rows show which rows of the PC's 80x25 screen.
//
// The screen stands at the left, below the rows the host keeps above it
// (`top`: the newest history on a tall terminal; 0 otherwise, so the screen
// stands at the top left). A terminal of 25 rows (and `top`) or more shows
// every PC row, and the rows below the screen are the host's. A terminal of
// exactly 24 rows leaves one PC row out: the last row (key hints and status
// line) always shows, so the row left out is the top row or the one above
// the key hints, whichever keeps the cursor and the newest text in view
// (HiddenRowChooser). Fewer than 80x24 shows only a notice.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kMinHostRows = kScreenRows - 1;

class ScreenLayout {
 public:
  ScreenLayout() = default;
  ScreenLayout(int host_rows, int host_cols, int top = 0);

  int host_rows() const { return host_rows_; }
  int host_cols() const { return host_cols_; }
  // Host rows above the screen that the host draws itself.
  int Top() const { return top_; }
  // Whether the terminal holds the screen (at least 80x24 below `top`).
  bool Fits() const { return fits_; }
  // Whether one PC row is left out (24 rows below `top`).
  bool Short() const { return fits_ && host_rows_ - top_ < kScreenRows; }
  // The PC row left out (0 or kScreenRows - 2 when Short, else -1).
  int HiddenRow() const { return Short() ? hidden_row_ : -1; }
  void SetHiddenRow(int pc_row) { hidden_row_ = pc_row; }
  // How many host rows show PC rows, from host row Top().
  int ShownRows() const { return Short() ? kScreenRows - 1 : kScreenRows; }
  // The host row that shows `pc_row`, or -1 when it is left out.
  int HostRowOf(int pc_row) const;
  // The PC row that host row `host_row` shows, or -1 when it shows none.
  int PcRowAt(int host_row) const;
  // The first host row below the screen, and whether there is one.
  int RowBelow() const { return top_ + ShownRows(); }
  bool HasRowBelow() const { return fits_ && host_rows_ > top_ + kScreenRows; }

 private:
  int host_rows_ = 0, host_cols_ = 0, top_ = 0;
  bool fits_ = false;
  int hidden_row_ = kScreenRows - 2;
};

// The one-line notice of a terminal smaller than 80x24, cut to its width.
std::string SmallTerminalNotice(int host_rows, int host_cols);

// Chooses the row a 24-row terminal leaves out, frame by frame: the top
// row or the row above the key hints (row 23).
//  - The cursor's row always shows, and so does a row the picture asks to
//    keep (a search's match), unless the cursor is on the other edge row.
//  - Otherwise, in a frame drawn while the program waits (so the screen is
//    whole, not half drawn), the edge row that changed since the last such
//    frame shows: new text at the bottom (the lower window of two-window
//    mode) hides the top; a change at the top alone hides the bottom. When
//    both changed, rows that moved up (a scroll, the help page read
//    downwards) hide the top; anything else is a new page, read from its
//    top.
//  - Otherwise the choice stays.
class HiddenRowChooser {
 public:
  // `now` is 80x25 cells as video memory holds them; `at_rest` says that
  // the program waits; `keep_row` must show too (-1 none).
  int Choose(const uint16_t* now, int cursor_row, bool cursor_shown, bool at_rest, int keep_row = -1);
  int Current() const { return hidden_; }

 private:
  int hidden_ = kScreenRows - 2;
  uint16_t at_rest_[kScreenCols * kScreenRows] = {};  // the last frame at rest
};
