// On a terminal taller than the screen and its host row, the rows above the
// screen show the newest history of the window at the top of the screen,
// the newest line right above it, as a tall terminal window would (and,
// while the history view is open, the lines above the view's first). Each
// host draws them its own way; which lines they are is the same for all.
#pragma once

#include <cstdint>
#include <functional>

#include "host/history/screen_history.h"
#include "host/screen/posix/screen_renderer.h"

// Fills `cells` (80) with the `k`-th line above the screen's top row (0 the
// one right above it) and `time_ms` with when it was written (kNoTime for
// none); false when there is none.
using LinesAbove = std::function<bool(const ScreenImage& image, int k, uint16_t* cells, int64_t* time_ms)>;
// The newest lines of the history of the window at the top of the screen.
bool NewestHistoryAbove(const ScreenHistory& history, const ScreenImage& image, int k, uint16_t* cells,
                        int64_t* time_ms);

// How many rows above the screen a terminal of `rows` rows gives the
// history (the host row stays below the screen).
int RowsAboveScreen(int terminal_rows);

// The time column's text beside the `k`-th line above the screen, from its
// time and the next older line's (the picture's time mode).
std::string TimeAboveText(const ScreenImage& image, const LinesAbove& lines, int k);
