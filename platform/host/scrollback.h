// The rows that scrolled off the top of one terminal window, oldest first,
// each a full 80-cell row as video memory held it (character low byte,
// attribute high byte). At most `capacity` rows are kept; the oldest go
// first. Memory grows with the rows kept, never beyond capacity rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kHistoryCols = 80;

class Scrollback {
 public:
  explicit Scrollback(size_t capacity) : capacity_(capacity) {}

  // One row of kHistoryCols cells.
  void Push(const uint16_t* cells);
  size_t size() const { return count_; }
  size_t capacity() const { return capacity_; }
  // Rows ever pushed, so a reader can tell how many came since it looked.
  uint64_t pushed() const { return pushed_; }
  // Row `i`, 0 the oldest kept.
  const uint16_t* Row(size_t i) const;

 private:
  size_t capacity_;
  std::vector<uint16_t> cells_;  // a ring of rows once it holds capacity rows
  size_t first_ = 0;             // ring index of the oldest row
  size_t count_ = 0;
  uint64_t pushed_ = 0;
};
