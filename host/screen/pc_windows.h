// The terminal windows of the PC screen as the host sees them: the
// full-screen terminal window (rows 0 to 23) and the two windows of
// two-window mode (rows 0 to 11 for COM1, 13 to 23 for COM2), each the
// full screen width. The program scrolls them through interrupt 10h, so a
// scroll's rectangle says which window it was; two-window mode is told from
// the screen by its two port labels ("COM1:" and "COM2:" in yellow on brown
// at the start of rows 12 and 24), which the full-screen layout never shows
// there.
#pragma once

#include <optional>

struct ScreenImage;

enum class PcWindow { kFullScreen, kUpper, kLower };
inline constexpr int kPcWindowCount = 3;

struct PcWindowRows {
  int top, bottom;  // screen rows, inclusive
};
PcWindowRows RowsOf(PcWindow window);

// The window a scrolled rectangle is; none for any other rectangle.
std::optional<PcWindow> WindowOfRectangle(int top, int left, int bottom, int right);
// Whether the screen shows the two-window layout.
bool ShowsTwoWindows(const ScreenImage& image);
// The window the user works in: in two-window mode the one holding the
// cursor; otherwise the full-screen terminal window.
PcWindow CurrentWindow(const ScreenImage& image);
// The window at the top of the screen (the one the rows above a tall
// terminal's screen continue).
PcWindow TopWindow(const ScreenImage& image);
