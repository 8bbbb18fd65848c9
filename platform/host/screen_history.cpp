/*
 * Watch registers a callback with the machine; each scroll it reports copies the rows about to be
 * lost into the Scrollback of the window that its rectangle matches.
 */
#include "platform/host/screen_history.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/text_screen.h"

ScreenHistory::ScreenHistory(size_t rows) : rows_(rows) {
  for (auto& w : windows_) w = std::make_unique<Scrollback>(rows);
}

void ScreenHistory::Watch(Machine& machine) {
  if (rows_ == 0) return;
  // The callback captures this object, so the history must outlive the machine's use of it.
  machine.WatchScrolls([this](const uint8_t* video, int count, int top, int left, int bottom, int right) {
    Scrolled(video, count, top, left, bottom, right);
  });
}

void ScreenHistory::Scrolled(const uint8_t* video, int count, int top, int left, int bottom, int right) {
  auto window = WindowOfRectangle(top, left, bottom, right);
  if (!window) return;
  Scrollback& history = *windows_[static_cast<int>(*window)];
  uint16_t row[kHistoryCols];
  // A count beyond the rectangle stops at its bottom row: top 2, bottom 5, count 9 pushes rows 2
  // to 5.
  for (int r = top; r < top + count && r <= bottom; ++r) {
    // Video memory is little-endian cell by cell, as the host is.
    std::memcpy(row, video + r * kRowBytes, sizeof row);
    history.Push(row);
  }
}
