// On a terminal taller than the screen and its host row, the rows above the
// screen show the newest history of the window at the top of the screen,
// the newest line right above it, as a tall terminal window would (and,
// while the history view is open, the lines above the view's first).
#pragma once

#include <cstdint>
#include <functional>

#include "host/history/screen_history.h"
#include "host/screen/posix/screen_renderer.h"

// Fills `cells` (80) with the `k`-th line above the screen's top row (0 the
// one right above it); false when there is none.
using LinesAbove = std::function<bool(const ScreenImage& image, int k, uint16_t* cells)>;
// The newest lines of the history of the window at the top of the screen.
bool NewestHistoryAbove(const ScreenHistory& history, const ScreenImage& image, int k, uint16_t* cells);

// How many rows above the screen a terminal of `rows` rows gives the
// history (the host row stays below the screen).
int RowsAboveScreen(int terminal_rows);

// Draws the rows above the screen (renderer.Top() of them), then puts the
// cursor back where the screen has it.
void DrawHistoryAbove(ScreenRenderer& renderer, const LinesAbove& lines, const ScreenImage& image);
