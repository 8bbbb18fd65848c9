/*
 * Keeps two text buffers and a cursor, and works out on request whether the shown picture has
 * changed. Cell access, scrolling and change detection go through Displayed(), while Segment()
 * hands out either buffer for direct stores. Generation() finds those stores by comparing
 * contents.
 */
#include "platform/video_memory.h"

#include <algorithm>
#include <cstring>

namespace {

void FillBlank(uint8_t* memory, uint8_t attribute) {
  for (size_t i = 0; i < kVideoBytes; i += 2) {
    memory[i] = ' ';
    memory[i + 1] = attribute;
  }
}

}  // namespace

VideoMemoryDevice::VideoMemoryDevice(bool monochrome) : monochrome_(monochrome) {
  FillBlank(colour_, 0x07);
  FillBlank(mono_, 0x07);
  // Start the shadow equal to the screen, so a first Generation() call with nothing changed
  // returns 0.
  std::memcpy(shadow_, Displayed(), kVideoBytes);
  shadow_row_ = cursor_row_;
  shadow_col_ = cursor_col_;
}

uint8_t* VideoMemoryDevice::Segment(uint16_t segment) {
  if (segment == kColourVideoSegment) return colour_;
  if (segment == kMonoVideoSegment) return mono_;
  return nullptr;
}

uint16_t VideoMemoryDevice::Cell(int column, int row) const {
  if (column < 0 || column >= kTextCols || row < 0 || row >= kTextRows) return 0;
  const uint8_t* p = Displayed() + row * kRowBytes + column * 2;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void VideoMemoryDevice::SetCell(int column, int row, uint16_t cell) {
  if (column < 0 || column >= kTextCols || row < 0 || row >= kTextRows) return;
  uint8_t* p = Displayed() + row * kRowBytes + column * 2;
  p[0] = static_cast<uint8_t>(cell & 0xFF);
  p[1] = static_cast<uint8_t>(cell >> 8);
}

// Row comes first here, unlike in Cell and SetCell, and the values are stored unchecked.
void VideoMemoryDevice::SetCursor(int row, int column) {
  cursor_row_ = row;
  cursor_col_ = column;
}

void VideoMemoryDevice::ScrollUp(int lines, uint8_t attribute, int top, int left, int bottom,
                                 int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kTextRows - 1);
  right = std::min(right, kTextCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  uint8_t* memory = Displayed();
  const size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
  for (int row = top; row + lines <= bottom; ++row) {
    std::memmove(memory + row * kRowBytes + left * 2, memory + (row + lines) * kRowBytes + left * 2,
                 width_bytes);
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) {
    uint8_t* p = memory + row * kRowBytes + left * 2;
    for (size_t i = 0; i < width_bytes; i += 2) {
      p[i] = ' ';
      p[i + 1] = attribute;
    }
  }
}

uint64_t VideoMemoryDevice::Generation() {
  // Several changes between two calls count once, a change undone before the call goes unseen, and
  // stores into the hidden buffer do not count.
  if (cursor_row_ != shadow_row_ || cursor_col_ != shadow_col_ ||
      cursor_visible_ != shadow_visible_ || std::memcmp(shadow_, Displayed(), kVideoBytes) != 0) {
    std::memcpy(shadow_, Displayed(), kVideoBytes);
    shadow_row_ = cursor_row_;
    shadow_col_ = cursor_col_;
    shadow_visible_ = cursor_visible_;
    ++generation_;
  }
  return generation_;
}
