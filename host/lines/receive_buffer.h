// Bytes a line has read from its device and the UART has not taken yet.
//
// A device that cannot be held back (a serial port without flow control)
// must be read whatever the program does, or the kernel's buffer overflows
// and the bytes are gone without a word. So the line reads it into this
// buffer while the program falls behind (a dialog open, a slow mode) and
// hands the bytes over as the UART asks. The buffer is a ring that grows
// on demand up to its bound: an idle line costs kInitialBytes, a line held
// back for long up to the bound. It starts again at the front whenever it
// empties, so the reads of a line that keeps up stay large.
//
// What arrives while it is full is dropped and remembered as a gap at the
// place in the stream where it went missing: Take stops at a gap, and the
// gap counts in Dropped() as soon as the bytes before it have been handed
// over (in the same Take), so whoever watches the count after each take
// (the log, the last row) marks the spot right after those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

// At least a minute at 115200 baud with the program not reading.
inline constexpr size_t kHostReceiveBytes = 1 << 20;

class ReceiveBuffer {
 public:
  static constexpr size_t kInitialBytes = 16384;

  explicit ReceiveBuffer(size_t bound = kHostReceiveBytes);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == bound_; }
  size_t bound() const { return bound_; }

  // Contiguous free space for the next read, at most `want` bytes (growing
  // the ring when it is full and below its bound); *length says how much,
  // 0 when the buffer is full.
  uint8_t* Space(size_t want, size_t* length);
  // `count` bytes were read into the space given.
  void Commit(size_t count);
  // `count` bytes arrived that found the buffer full.
  void Drop(size_t count);
  // Copies up to `room` bytes out, oldest first, never across a gap.
  // Inline for the common case (no gap, no wrap): the UART takes a FIFO's
  // worth at every interrupt point of a flood.
  size_t Take(uint8_t* out, size_t room) {
    const size_t n = room < size_ ? room : size_;
    if (!gaps_.empty() || head_ + n >= ring_.size()) return TakeSlowly(out, room);
    std::memcpy(out, ring_.data() + head_, n);
    size_ -= n;
    read_ += n;
    head_ = size_ == 0 ? 0 : head_ + n;
    return n;
  }
  // Forgets the bytes (the device went away with them); gaps still pending
  // are counted now.
  void Clear();

  // Bytes dropped so far, counted at their gaps as the stream passed them.
  uint64_t Dropped() const { return dropped_; }

 private:
  struct Gap {
    uint64_t at;  // stream position of the first byte after the gap
    uint64_t count;
  };
  void Grow();
  void PassGaps();
  size_t TakeSlowly(uint8_t* out, size_t room);

  size_t bound_;
  std::vector<uint8_t> ring_;  // capacity a power of two, at most bound_
  size_t head_ = 0;            // oldest byte
  size_t size_ = 0;
  uint64_t read_ = 0;     // bytes taken so far (stream position of head_)
  uint64_t written_ = 0;  // bytes committed so far
  std::deque<Gap> gaps_;
  uint64_t dropped_ = 0;
};
