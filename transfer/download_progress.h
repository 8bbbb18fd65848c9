// The rest of a download's progress line, after its counter ("\rBlock %d" or
// "\rSize=%ld", which stays the first text of the line): the total, the
// percentage, the rate, the time left and a reminder that ESC cancels, as in
//
//   Block 15 of 80  17%  5.1 KB/s  0:13 left  Esc cancels
//
// The line stays within 79 characters, so it never wraps. Its numbers are
// worked out again at most once per clock tick (18.2 a second, never more
// often than the host draws the screen); in between, the counter moves on its
// own and the rest of the line stays as it was. A counter that grows by a
// digit is followed by a fresh tail at once, so the two never run into each
// other. A shorter line is blanked to the length of the one before. The
// cursor is left behind the tail; a message that continues the counter's own
// line clears the tail first, so it follows the counter as it always has.
#pragma once

#include <cstdint>

struct ProgressLine {
  uint32_t start_ticks = 0;  // when the transfer began
  uint32_t drawn_ticks = 0;  // when the tail was last worked out
  bool drawn = false;
  int counter_length = 0;  // the counter's characters at the last drawing
  int line_length = 0;     // the whole line's characters at the last drawing
  uint16_t tail_cursor = 0;  // where the tail begins (WinGetCursor)
};

// What the tail says.
struct ProgressFigures {
  int64_t total = 0;        // blocks, or bytes for the image
  int percent = 0;          // 0..100
  double bytes_per_s = 0;   // 0 while no time has passed
  int64_t seconds_left = -1;  // -1 while unknown
  bool done = false;        // the last block is in: "done" instead of time left
};

void BeginProgress(ProgressLine* line, uint32_t start_ticks);

// Works out the figures: `done` of `total` units are through, `done_bytes`
// of `total_bytes`, and `now_ticks` - start_ticks have passed.
ProgressFigures FigureProgress(const ProgressLine& line, uint32_t now_ticks, int64_t done,
                               int64_t total, int64_t done_bytes, int64_t total_bytes);

// The tail after a counter of `counter_length` characters, cut so that the
// whole line keeps to 79. Returns its length.
int FormatProgressTail(const ProgressFigures& figures, int counter_length, char* out, int size);

// Called right after the counter of `counter_length` characters was written
// (the cursor stands behind it): writes the tail when it is due, or always
// when `last` is set.
void ShowProgress(ProgressLine* line, int counter_length, int64_t done, int64_t total,
                  int64_t done_bytes, int64_t total_bytes, bool last);
// Blanks the tail and leaves the cursor right behind the counter, for a
// message that goes on the counter's line.
void ClearProgressTail(ProgressLine* line);
