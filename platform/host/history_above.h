// On a terminal taller than the screen and its host row, the rows above the
// screen show the newest history of the window at the top of the screen,
// the newest line right above it, as a tall terminal window would.
#pragma once

#include "platform/host/screen_history.h"
#include "platform/host/screen_renderer.h"

// How many rows above the screen a terminal of `rows` rows gives the
// history (the host row stays below the screen).
int RowsAboveScreen(int terminal_rows);

// Draws the rows above the screen (renderer.Top() of them), then puts the
// cursor back where the screen has it.
void DrawHistoryAbove(ScreenRenderer& renderer, const ScreenHistory& history, const ScreenImage& image);
