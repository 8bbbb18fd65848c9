// Text-mode video memory: a colour buffer at segment 0xB800 and a
// monochrome one at 0xB000, each 80 x 25 cells of 16 bits (character low,
// attribute high), and the hardware cursor of page 0. The displayed buffer
// follows the video mode (7 shows the monochrome one).
//
// The program stores cells straight into memory, so the device cannot see
// each store. A renderer asks Generation(): it compares the displayed
// buffer and cursor with a private copy taken at the previous call, so an
// unchanged screen costs one comparison and a changed one bumps the count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_screen.h"

inline constexpr size_t kVideoBytes = kTextRows * kRowBytes;

class VideoMemoryDevice {
 public:
  explicit VideoMemoryDevice(bool monochrome = false);

  // Memory at segment:0000; nullptr for a segment that holds none.
  uint8_t* Segment(uint16_t segment);
  bool Monochrome() const { return monochrome_; }
  uint16_t DisplayedSegment() const {
    return monochrome_ ? kMonoVideoSegment : kColourVideoSegment;
  }
  const uint8_t* Displayed() const { return monochrome_ ? mono_ : colour_; }
  uint8_t* Displayed() { return monochrome_ ? mono_ : colour_; }
  uint16_t Cell(int column, int row) const;
  void SetCell(int column, int row, uint16_t cell);

  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_col_; }
  void SetCursor(int row, int column);
  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  // Scrolls the rectangle (0-based, inclusive) of the displayed buffer up
  // by `lines` (0 or more than its height clears it); freed rows become
  // blanks in `attribute`. Coordinates are clipped to the screen.
  void ScrollUp(int lines, uint8_t attribute, int top, int left, int bottom, int right);

  // Changes whenever the displayed cells or the cursor changed since the
  // previous call.
  uint64_t Generation();

 private:
  bool monochrome_;
  alignas(16) uint8_t colour_[kVideoBytes];
  alignas(16) uint8_t mono_[kVideoBytes];
  uint8_t shadow_[kVideoBytes];
  int shadow_row_ = -1, shadow_col_ = -1;
  bool shadow_visible_ = true;
  uint64_t generation_ = 0;
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = true;
};
