// The rows above the screen of a tall terminal (history_above.h), drawn
// with ncurses.
#pragma once

#include "host/history/history_above.h"
#include "host/screen/posix/screen_renderer.h"

// Draws the rows above the screen (renderer.Top() of them), with their
// times where the picture shows times and the terminal has room, then puts
// the cursor back where the screen has it.
void DrawHistoryAbove(ScreenRenderer& renderer, const LinesAbove& lines, const ScreenImage& image);
