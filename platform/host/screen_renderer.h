// Draws the virtual PC's text screen on the host terminal with ncursesw.
//
// The 80x25 screen stands at the top left of the host terminal. A shadow
// copy of the last drawn cells keeps redraws to the cells that changed. A
// host terminal smaller than 80x25 shows a one-line notice until it is
// resized; nothing of the screen is lost meanwhile. A host row below the
// screen (when the terminal has one) shows lost lines; otherwise the
// terminal title does.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// What the renderer draws: cells as video memory holds them (character low,
// attribute high) and the hardware cursor.
struct ScreenImage {
  uint16_t cells[kScreenCols * kScreenRows] = {};
  int cursor_row = 0;
  int cursor_col = 0;
  bool show_cursor = true;
  bool monochrome = false;
};

class ScreenRenderer {
 public:
  // Call after ncurses has taken the terminal.
  ScreenRenderer();
  // The host terminal's size changed (or is first known).
  void Resize(int rows, int cols);
  // Draws what changed since the last Draw; `status` is the host row's text
  // (empty when nothing is wrong).
  void Draw(const ScreenImage& image, const std::string& status);
  // Forgets what the terminal shows, so the next Draw repaints everything.
  void Invalidate() { valid_ = false; }
  // Rows of the terminal above the screen that the host draws itself (the
  // newest history on a tall terminal); the screen and its host row move
  // down by them.
  void SetTop(int rows);
  int Top() const { return top_; }
  // One cell at a terminal row and column, in the screen's colours.
  void DrawCell(int row, int col, uint16_t cell, bool monochrome);

 private:
  void DrawStatus(const std::string& status);

  int rows_ = 0, cols_ = 0;
  int top_ = 0;
  int depth_ = 0;  // ColourDepth
  bool valid_ = false;
  bool notice_shown_ = false;
  bool monochrome_ = false;
  uint16_t shadow_[kScreenCols * kScreenRows] = {};
  std::string status_shown_;
  bool status_valid_ = false;  // status_shown_ is what the terminal shows
  bool title_supported_ = false;
};
