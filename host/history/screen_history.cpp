#include "host/history/screen_history.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/text_screen.h"

ScreenHistory::ScreenHistory(size_t rows) : rows_(rows) {
  for (auto& w : windows_) w = std::make_unique<Scrollback>(rows);
}

void ScreenHistory::Watch(Machine& machine) {
  if (rows_ == 0) return;
  machine.WatchScrolls([this](const uint8_t* video, int count, int top, int left, int bottom, int right) {
    Scrolled(video, count, top, left, bottom, right);
  });
}

void ScreenHistory::Scrolled(const uint8_t* video, int count, int top, int left, int bottom, int right) {
  auto window = WindowOfRectangle(top, left, bottom, right);
  if (!window) return;
  Scrollback& history = *windows_[static_cast<int>(*window)];
  uint16_t row[kHistoryCols];
  for (int r = top; r < top + count && r <= bottom; ++r) {
    // Video memory is little-endian cell by cell, as the host is.
    std::memcpy(row, video + r * kRowBytes, sizeof row);
    history.Push(row);
  }
}

namespace {

constexpr uint16_t kBlank = ' ' | 0x07 << 8;

bool RowBlank(const ScreenImage& image, int r) {
  const uint16_t* row = image.cells + r * kScreenCols;
  for (int c = 0; c < kScreenCols; ++c) {
    if (row[c] != kBlank) return false;
  }
  return true;
}

// Whether every row of the layout's windows is blank (the screen half way
// through being rebuilt).
bool WindowsBlank(const ScreenImage& image, bool two_windows) {
  for (PcWindow w : {PcWindow::kFullScreen, PcWindow::kUpper, PcWindow::kLower}) {
    if ((w == PcWindow::kFullScreen) == two_windows) continue;
    for (int r = RowsOf(w).top; r <= RowsOf(w).bottom; ++r) {
      if (!RowBlank(image, r)) return false;
    }
  }
  return true;
}

}  // namespace

void ScreenHistory::Keep(const ScreenImage& image, PcWindow window) {
  const PcWindowRows rows = RowsOf(window);
  // Up to the last row that holds anything but blanks.
  int last = rows.bottom;
  while (last >= rows.top && RowBlank(image, last)) --last;
  Scrollback& history = *windows_[static_cast<int>(window)];
  for (int r = rows.top; r <= last; ++r) history.Push(image.cells + r * kScreenCols);
}

void ScreenHistory::Observe(const ScreenImage& image) {
  if (rows_ == 0) return;
  if (!last_) {
    last_ = std::make_unique<ScreenImage>(image);
    return;
  }
  const bool before = ShowsTwoWindows(*last_);
  const bool now = ShowsTwoWindows(image);
  if (now != before) {
    if (before) {
      Keep(*last_, PcWindow::kUpper);
      Keep(*last_, PcWindow::kLower);
    } else {
      Keep(*last_, PcWindow::kFullScreen);
    }
  } else if (WindowsBlank(image, now)) {
    // A picture taken while the screen is being cleared for the other
    // layout: the one before it still holds what must be kept.
    return;
  }
  *last_ = image;
}
