// Whether standard output is a terminal a person watches (so that the
// progress bars are drawn there), its size, and how the bars move on it.
// POSIX: a tty whose TERM is not "dumb", with escape sequences; Windows: a
// console, whose cursor the console's own calls set (every console has
// them, not every one takes the sequences).
#pragma once

#include "batch/batch_output.h"

// `columns` and `rows` are left as they are when the size is unknown.
bool OutputIsTerminal(int* columns, int* rows);
BarMoves TerminalBarMoves();
