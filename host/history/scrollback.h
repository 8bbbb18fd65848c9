// The rows that scrolled off the top of one terminal window, oldest first,
// each as video memory held it: 80 cells, character low byte, attribute
// high byte, with the time it was last written (row_clock.h). At most
// `capacity` rows are kept; the oldest go first.
//
// Rows are packed, since a history of thousands of rows would otherwise
// cost more than the rest of the program: the characters up to the last
// one that differs from the row's final cell, the attributes as runs, and
// that final cell for the rest. A text row of one colour takes about a
// byte per character. The packed rows fill blocks of kBlockBytes; a block
// is freed once its rows are all gone, so memory follows the rows kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "host/screen/time_column.h"

inline constexpr int kHistoryCols = 80;

class Scrollback {
 public:
  explicit Scrollback(size_t capacity) : capacity_(capacity) {}

  // One row of kHistoryCols cells, written at `time_ms` (kNoTime: unknown).
  void Push(const uint16_t* cells, int64_t time_ms = kNoTime);
  size_t size() const { return rows_.size(); }
  size_t capacity() const { return capacity_; }
  // Rows ever pushed, so a reader can tell how many came since it looked.
  uint64_t pushed() const { return pushed_; }
  // Row `i` (0 the oldest kept) into `cells`, kHistoryCols of them.
  void Row(size_t i, uint16_t* cells) const;
  // When row `i` was written; kNoTime when unknown or blank.
  int64_t Time(size_t i) const { return rows_[i].time_ms; }
  // Bytes held by the packed rows' blocks.
  size_t BlockBytes() const { return blocks_.size() * kBlockBytes; }

  static constexpr size_t kBlockBytes = 32 * 1024;

 private:
  struct RowRef {
    // Sequence number of its block; it may wrap, since only the difference
    // to the oldest block's is read.
    uint32_t block;
    uint32_t offset;
    int64_t time_ms;
  };

  size_t capacity_;
  std::deque<RowRef> rows_;
  std::deque<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t first_block_ = 0;  // sequence number of blocks_.front()
  size_t used_ = kBlockBytes;  // bytes used in the newest block
  uint64_t pushed_ = 0;
};
