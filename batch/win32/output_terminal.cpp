/*
 * Asks the console itself for the window size and moves the cursor through its API, not with
 * escape sequences; output sent to a file or pipe has no screen buffer and is no terminal.
 */
#include "batch/output_terminal.h"

#include <windows.h>

bool OutputIsTerminal(int* columns, int* rows) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) return false;
  *columns = info.srWindow.Right - info.srWindow.Left + 1;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

BarMoves TerminalBarMoves() {
  BarMoves moves;
  moves.up = [](std::FILE*, int rows) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) return;
    // Stops at the top: from row 5, 3 up gives 2 and 7 up gives 0.
    COORD at{0, static_cast<SHORT>(info.dwCursorPosition.Y > rows ? info.dwCursorPosition.Y - rows : 0)};
    SetConsoleCursorPosition(out, at);
  };
  moves.erase_sequence = false;
  return moves;
}
