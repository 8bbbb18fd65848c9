/*
 * Rows are appended to one flat array until it holds capacity rows; after that each push
 * overwrites the oldest in place.
 */
#include "platform/host/scrollback.h"

#include <algorithm>
#include <cstring>

void Scrollback::Push(const uint16_t* cells) {
  if (capacity_ == 0) return;
  ++pushed_;
  if (count_ < capacity_) {
    const size_t needed = (count_ + 1) * kHistoryCols;
    if (needed > cells_.capacity()) {
      // Grown by doubling, but never past the capacity.
      cells_.reserve(std::min(std::max(needed, cells_.capacity() * 2), capacity_ * kHistoryCols));
    }
    cells_.insert(cells_.end(), cells, cells + kHistoryCols);
    ++count_;
    return;
  }
  std::memcpy(cells_.data() + first_ * kHistoryCols, cells, kHistoryCols * sizeof(uint16_t));
  // With capacity 3, the fourth push fills slot 0 and first_ becomes 1, so Row(2) reads slot (1 +
  // 2) % 3 = 0, the newest.
  first_ = (first_ + 1) % capacity_;
}

const uint16_t* Scrollback::Row(size_t i) const {
  return cells_.data() + ((first_ + i) % capacity_) * kHistoryCols;
}
