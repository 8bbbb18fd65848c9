// Whether standard output is a terminal a person watches (so that the
// progress bars are drawn there), and its size. POSIX: a tty whose TERM is
// not "dumb"; Windows: a console, which is asked to take the bars' cursor
// moves.
#pragma once

// `columns` and `rows` are left as they are when the size is unknown.
bool OutputIsTerminal(int* columns, int* rows);
