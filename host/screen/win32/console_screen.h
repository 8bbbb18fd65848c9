// Draws the virtual PC's text screen in the Win32 console.
//
// The screen is drawn into a console screen buffer of its own, so the
// user's console comes back as it was when the program ends. The 80x25
// screen stands at the top left; only rows that changed since the last
// frame are written (WriteConsoleOutputW), and the hardware cursor follows
// the PC's. A console smaller than 80x25 shows a one-line notice until it
// is resized. A row below the screen, when the console has one, shows lost
// lines; otherwise the console title does.
#pragma once

#include <windows.h>

#include <string>

#include "host/base/restore_stack.h"
#include "host/screen/posix/screen_renderer.h"

class ConsoleScreen {
 public:
  // Takes the console for drawing; each step's undo goes onto `restore`.
  bool Take(RestoreStack& restore, std::string* error);
  // The console window's size changed (or is first known).
  void Resize();
  void Draw(const ScreenImage& image, const std::string& status);

 private:
  void DrawNotice();
  void DrawStatus(const std::string& status);
  void WriteRow(int row, const CHAR_INFO* cells);

  HANDLE out_ = INVALID_HANDLE_VALUE;
  int rows_ = 0, cols_ = 0;
  bool valid_ = false;
  bool notice_shown_ = false;
  CHAR_INFO shadow_[kScreenCols * kScreenRows] = {};
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_shown_ = -1;
  std::string status_shown_;
  bool status_valid_ = false;
  std::wstring title_;
};
