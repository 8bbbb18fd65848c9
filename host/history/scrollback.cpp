/*
 * Stores screen rows as packed bytes and gives them back cell for cell. Push packs a row into a
 * local buffer, appends it to the newest block and records where it lies; Row finds the block from
 * that record and unpacks it. Blocks are released from the front as the oldest rows go.
 */
#include "host/history/scrollback.h"

#include <cstring>

namespace {

// Packed row: characters kept, attribute runs, the final cell (two
// bytes), the characters, then the runs (attribute, length).
constexpr size_t kMaxPacked = 4 + kHistoryCols + 2 * kHistoryCols;

// "OK" in attribute 07 followed by 78 blanks of 07 keeps 2 characters and one run (7, 2), so it
// takes 4 + 2 + 2 = 8 bytes. The final cell always equals itself, so `kept` is at most 79 and fits
// its byte; a row of equal cells packs to the 4 header bytes.
size_t Pack(const uint16_t* cells, uint8_t* out) {
  const uint16_t last = cells[kHistoryCols - 1];
  int kept = kHistoryCols;
  while (kept > 0 && cells[kept - 1] == last) --kept;
  uint8_t* chars = out + 4;
  uint8_t* runs = chars + kept;
  // Plain loops the compiler vectorises: the characters, and whether the
  // row has one attribute, as text rows mostly do.
  uint16_t mixed = 0;
  for (int c = 0; c < kept; ++c) {
    chars[c] = static_cast<uint8_t>(cells[c]);
    mixed |= static_cast<uint16_t>((cells[c] ^ cells[0]) & 0xFF00);
  }
  int run_count = 0;
  if (kept > 0 && mixed == 0) {
    runs[0] = static_cast<uint8_t>(cells[0] >> 8);
    runs[1] = static_cast<uint8_t>(kept);
    run_count = 1;
  } else {
    // No 8-bit attribute equals 0x100, so the first cell always opens a run and the count below
    // never indexes before `runs`.
    uint16_t attribute = 0x100;  // no attribute yet
    for (int c = 0; c < kept; ++c) {
      const uint16_t a = cells[c] >> 8;
      if (a == attribute) {
        ++runs[2 * run_count - 1];
        continue;
      }
      attribute = a;
      runs[2 * run_count] = static_cast<uint8_t>(a);
      runs[2 * run_count + 1] = 1;
      ++run_count;
    }
  }
  out[0] = static_cast<uint8_t>(kept);
  out[1] = static_cast<uint8_t>(run_count);
  out[2] = static_cast<uint8_t>(last);
  out[3] = static_cast<uint8_t>(last >> 8);
  return 4 + static_cast<size_t>(kept) + 2 * static_cast<size_t>(run_count);
}

void Unpack(const uint8_t* in, uint16_t* cells) {
  const int kept = in[0];
  const int run_count = in[1];
  const uint16_t last = static_cast<uint16_t>(in[2] | in[3] << 8);
  const uint8_t* chars = in + 4;
  const uint8_t* runs = chars + kept;
  int c = 0;
  for (int r = 0; r < run_count; ++r) {
    const uint16_t attribute = static_cast<uint16_t>(runs[2 * r] << 8);
    for (int i = 0; i < runs[2 * r + 1]; ++i, ++c) cells[c] = static_cast<uint16_t>(attribute | chars[c]);
  }
  for (; c < kHistoryCols; ++c) cells[c] = last;
}

}  // namespace

void Scrollback::Push(const uint16_t* cells, int64_t time_ms) {
  if (capacity_ == 0) return;
  ++pushed_;
  if (rows_.size() == capacity_) rows_.pop_front();
  uint8_t packed[kMaxPacked];
  const size_t size = Pack(cells, packed);
  // A row never straddles two blocks, so Unpack can read it in one piece. `used_` starts at
  // kBlockBytes, which makes the first push allocate a block.
  if (used_ + size > kBlockBytes) {
    blocks_.push_back(std::make_unique<uint8_t[]>(kBlockBytes));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, packed, size);
  rows_.push_back({static_cast<uint32_t>(first_block_ + blocks_.size() - 1), static_cast<uint32_t>(used_), time_ms});
  used_ += size;
  // Blocks before the oldest row's are no longer read.
  while (first_block_ != rows_.front().block) {
    blocks_.pop_front();
    ++first_block_;
  }
}

void Scrollback::Row(size_t i, uint16_t* cells) const {
  const RowRef& row = rows_[i];
  // The subtraction is cut back to 32 bits so that it survives a wrap: block 0 with first_block_
  // 0xFFFFFFFF gives index 1.
  Unpack(blocks_[static_cast<uint32_t>(row.block - first_block_)].get() + row.offset, cells);
}
