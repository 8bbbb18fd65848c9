/*
 * Derives the window rows from the split row, and tells the layout from two cells of the picture.
 * The other questions about windows build on these two answers, so a change of layout is made
 * here.
 */
#include "host/screen/pc_windows.h"

#include "host/screen/posix/screen_renderer.h"

namespace {

constexpr int kSplitRow = kScreenRows / 2;
// A whole cell, the attribute in the high byte: 0x6E43.
constexpr uint16_t kPortLabel = 'C' | 0x6E << 8;

}  // namespace

PcWindowRows RowsOf(PcWindow window) {
  switch (window) {
    case PcWindow::kUpper: return {0, kSplitRow - 1};
    // The label rows, 12 and 24, belong to no window.
    case PcWindow::kLower: return {kSplitRow + 1, kScreenRows - 2};
    case PcWindow::kFullScreen: break;
  }
  return {0, kScreenRows - 2};
}

std::optional<PcWindow> WindowOfRectangle(int top, int left, int bottom, int right) {
  if (left != 0 || right != kScreenCols - 1) return std::nullopt;
  for (PcWindow w : {PcWindow::kFullScreen, PcWindow::kUpper, PcWindow::kLower}) {
    if (RowsOf(w).top == top && RowsOf(w).bottom == bottom) return w;
  }
  return std::nullopt;
}

bool ShowsTwoWindows(const ScreenImage& image) {
  return image.cells[kSplitRow * kScreenCols] == kPortLabel &&
         image.cells[(kScreenRows - 1) * kScreenCols] == kPortLabel;
}

PcWindow CurrentWindow(const ScreenImage& image) {
  if (!ShowsTwoWindows(image)) return PcWindow::kFullScreen;
  // A cursor on the split row itself counts as the upper window.
  return image.cursor_row > kSplitRow ? PcWindow::kLower : PcWindow::kUpper;
}

PcWindow TopWindow(const ScreenImage& image) {
  return ShowsTwoWindows(image) ? PcWindow::kUpper : PcWindow::kFullScreen;
}
