/*
 * Turns scrolls and layout changes of the PC screen into rows of the per-window histories, and
 * gives pictures their row times. Scrolled runs before the rows are lost: the clock, if there is
 * one, hands over their stamps, then the rows are pushed with them. Observe covers screens cleared
 * without a scroll, by comparing each picture with the one it kept before.
 */
#include "host/history/screen_history.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "platform/text_screen.h"
#include "platform/video_memory.h"

ScreenHistory::ScreenHistory(size_t rows, std::function<int64_t()> wall_ms) : rows_(rows) {
  for (auto& w : windows_) w = std::make_unique<Scrollback>(rows);
  if (wall_ms) clock_ = std::make_unique<RowClock>(std::move(wall_ms));
}

void ScreenHistory::Watch(Machine& machine) {
  if (rows_ == 0 && !clock_) return;
  // The callback holds `this`, so the history must stay in place for as long as the machine may
  // call it.
  machine.WatchScrolls([this](const uint8_t* video, int count, int top, int left, int bottom, int right) {
    Scrolled(video, count, top, left, bottom, right);
  });
}

namespace {

// A row with nothing but blanks (in any colours) has no time.
bool TextBlank(const uint16_t* row) {
  for (int c = 0; c < kScreenCols; ++c) {
    const uint8_t ch = static_cast<uint8_t>(row[c]);
    if (ch != ' ' && ch != 0) return false;
  }
  return true;
}

}  // namespace

void ScreenHistory::Scrolled(const uint8_t* video, int count, int top, int left, int bottom, int right) {
  int64_t stamps[kScreenRows];
  const int leaving = std::clamp(count, 0, kScreenRows);
  std::fill(stamps, stamps + kScreenRows, kNoTime);
  // This comes before the window check: the clock's stamps must move with their rows even when the
  // rectangle is no window or no rows are kept. Where the clock is skipped, the stamps stay
  // kNoTime.
  if (clock_ && top >= 0 && top + leaving <= kScreenRows) {
    clock_->Scrolling(video, leaving, top, left, bottom, right, stamps);
  }
  auto window = WindowOfRectangle(top, left, bottom, right);
  if (!window || rows_ == 0) return;
  Scrollback& history = *windows_[static_cast<int>(*window)];
  uint16_t row[kHistoryCols];
  // The top row goes in first, which keeps the history oldest first. A count larger than the
  // window stops at its bottom row.
  for (int r = top; r < top + count && r <= bottom; ++r) {
    // Video memory is little-endian cell by cell, as the host is.
    std::memcpy(row, video + r * kRowBytes, sizeof row);
    history.Push(row, TextBlank(row) ? kNoTime : stamps[r - top]);
  }
}

void ScreenHistory::Look(Machine& machine) { Look(machine.Video().Displayed()); }

void ScreenHistory::Look(const uint8_t* video) {
  if (clock_) clock_->Look(video);
}

int64_t ScreenHistory::NewestTime(PcWindow window) const {
  // Blank rows have none; a few screens of them are looked through.
  constexpr size_t kLookBack = 100;
  const Scrollback& history = Of(window);
  // `i` is one past the row being read, so an empty history ends the loop at once and the unsigned
  // index never wraps.
  for (size_t i = history.size(), n = 0; i > 0 && n < kLookBack; --i, ++n) {
    if (history.Time(i - 1) != kNoTime) return history.Time(i - 1);
  }
  return kNoTime;
}

void ScreenHistory::StampPicture(ScreenImage* image) const {
  image->times = RowTimes();
  image->before = RowTimes();
  if (!clock_) return;
  const bool two = ShowsTwoWindows(*image);
  for (PcWindow w : {PcWindow::kFullScreen, PcWindow::kUpper, PcWindow::kLower}) {
    // Takes the full-screen window alone, or the upper and lower ones when two are shown.
    if ((w == PcWindow::kFullScreen) == two) continue;
    // Carries the last known time down the window: with 100 from the history and rows stamped 250,
    // blank and 400, their `before` times are 100, 250 and 250.
    int64_t before = NewestTime(w);
    const PcWindowRows rows = RowsOf(w);
    for (size_t r = static_cast<size_t>(rows.top); r <= static_cast<size_t>(rows.bottom) && r < kScreenRows; ++r) {
      image->before.ms[r] = before;
      if (TextBlank(image->cells + r * kScreenCols)) continue;
      const int64_t stamp = clock_->Stamp(static_cast<int>(r));
      image->times.ms[r] = stamp;
      if (stamp != kNoTime) before = stamp;
    }
  }
}

namespace {

constexpr uint16_t kBlank = ' ' | 0x07 << 8;

// Stricter than TextBlank: a space with any attribute but 07, or a zero character, counts as
// content here.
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
  // Blank rows between rows of text are kept, and only those at the end are dropped. In a blank
  // window `last` ends up above `top`, so nothing is pushed.
  Scrollback& history = *windows_[static_cast<int>(window)];
  for (int r = rows.top; r <= last; ++r) history.Push(image.cells + r * kScreenCols, image.times.ms[r]);
}

void ScreenHistory::Observe(const ScreenImage& image) {
  if (rows_ == 0) return;
  if (!last_) {
    last_ = std::make_unique<ScreenImage>(image);
    return;
  }
  const bool before = ShowsTwoWindows(*last_);
  const bool now = ShowsTwoWindows(image);
  // The windows are read from *last_ in the layout it had, so this must happen before *last_ is
  // overwritten below.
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
