/*
 * Standard output counts as a terminal only if it is a tty and TERM is set and not dumb; a failed
 * size query leaves both sizes untouched.
 */
#include "batch/output_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool OutputIsTerminal(int* columns, int* rows) {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") == 0) return false;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    *columns = ws.ws_col;
    *rows = ws.ws_row;
  }
  return true;
}

BarMoves TerminalBarMoves() { return EscapeBarMoves(); }
