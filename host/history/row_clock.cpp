#include "host/history/row_clock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kRowBytes = kClockCols * sizeof(uint16_t);

}  // namespace

void RowClock::Look(const uint8_t* video) {
  if (std::memcmp(shadow_, video, sizeof shadow_) == 0) return;
  const int64_t now = now_ms_();
  for (int r = 0; r < kClockRows; ++r) {
    const uint8_t* row = video + r * kRowBytes;
    if (std::memcmp(shadow_ + r * kClockCols, row, kRowBytes) == 0) continue;
    std::memcpy(shadow_ + r * kClockCols, row, kRowBytes);
    stamps_[r] = now;
  }
}

void RowClock::Scrolling(const uint8_t* video, int count, int top, int left, int bottom, int right,
                         int64_t* leaving) {
  Look(video);
  for (int i = 0; i < count; ++i) leaving[i] = Stamp(top + i);
  if (left != 0 || right != kClockCols - 1 || top < 0 || bottom >= kClockRows || count <= 0) return;
  // The rows that stay move up with their stamps; the freed rows at the
  // bottom are told apart from whatever fills them by a shadow no cell has.
  const int height = bottom - top + 1;
  const int moved = std::max(height - count, 0);
  for (int r = top; r < top + moved; ++r) {
    std::memcpy(shadow_ + r * kClockCols, shadow_ + (r + count) * kClockCols, kRowBytes);
    stamps_[r] = stamps_[r + count];
  }
  for (int r = top + moved; r <= bottom; ++r) {
    std::fill(shadow_ + r * kClockCols, shadow_ + (r + 1) * kClockCols, uint16_t{0xFFFF});
    stamps_[r] = kNoTime;
  }
}
