/*
 * Keeps bytes in a ring addressed by head_ and size_, while read_ and written_ count the whole
 * stream, so written_ - read_ equals size_. A writer calls Space, fills what it got, then calls
 * Commit. Drop records a loss at written_, and taking or clearing moves it into dropped_.
 */
#include "host/lines/receive_buffer.h"

#include <algorithm>
#include <cstring>

// At least 1, since with 0 an empty buffer would already count as full.
ReceiveBuffer::ReceiveBuffer(size_t bound) : bound_(std::max<size_t>(bound, 1)) {}

void ReceiveBuffer::Grow() {
  const size_t capacity = ring_.empty() ? std::min(kInitialBytes, bound_)
                                        : std::min(ring_.size() * 2, bound_);
  std::vector<uint8_t> grown(capacity);
  // Oldest byte first, in up to two pieces.
  const size_t first = std::min(size_, ring_.size() - head_);
  if (size_ > 0) {
    // With 16384 bytes stored and head_ at 16000, first is 384 and the other 16000 come from the
    // front.
    std::memcpy(grown.data(), ring_.data() + head_, first);
    std::memcpy(grown.data() + first, ring_.data(), size_ - first);
  }
  ring_.swap(grown);
  head_ = 0;
}

uint8_t* ReceiveBuffer::Space(size_t want, size_t* length) {
  *length = 0;
  if (size_ == bound_ || want == 0) return nullptr;
  // Growing replaces the storage, so a pointer from an earlier Space call is invalid afterwards.
  if (size_ == ring_.size()) Grow();
  const size_t cap = ring_.size();
  const size_t tail = (head_ + size_) % cap;
  // Free space runs from the tail to the end of the storage, or to the head.
  const size_t run = tail >= head_ && size_ < cap ? cap - tail : head_ - tail;
  *length = std::min({run, want, cap - size_});
  return ring_.data() + tail;
}

void ReceiveBuffer::Commit(size_t count) {
  size_ += count;
  written_ += count;
}

void ReceiveBuffer::Drop(size_t count) {
  if (count == 0) return;
  // Drops with no Commit between them share a position and merge, so positions in gaps_ strictly
  // rise.
  if (!gaps_.empty() && gaps_.back().at == written_) {
    gaps_.back().count += count;
  } else {
    gaps_.push_back({written_, count});
  }
  PassGaps();  // a gap at the read position counts at once
}

void ReceiveBuffer::PassGaps() {
  while (!gaps_.empty() && gaps_.front().at == read_) {
    dropped_ += gaps_.front().count;
    gaps_.pop_front();
  }
}

size_t ReceiveBuffer::TakeSlowly(uint8_t* out, size_t room) {
  size_t n = std::min(room, size_);
  // Gaps at read_ are already passed, so this difference is above zero: 100 bytes with a gap after
  // 40 come out as 40, then 60.
  if (!gaps_.empty()) n = std::min<uint64_t>(n, gaps_.front().at - read_);
  const size_t first = std::min(n, ring_.size() - head_);
  if (n > 0) {
    std::memcpy(out, ring_.data() + head_, first);
    std::memcpy(out + first, ring_.data(), n - first);
  }
  head_ = ring_.empty() ? 0 : (head_ + n) % ring_.size();
  size_ -= n;
  read_ += n;
  if (size_ == 0) head_ = 0;  // the next read gets the whole storage
  PassGaps();
  return n;
}

void ReceiveBuffer::Clear() {
  head_ = size_ = 0;
  for (const Gap& gap : gaps_) dropped_ += gap.count;
  gaps_.clear();
  // Positions run on instead of restarting, and written_ - read_ matches the empty ring.
  read_ = written_;
}
