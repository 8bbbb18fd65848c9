#include "host/lines/polled_line.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/base/host_pass.h"
#include "platform/wait_set.h"

namespace {
// Reads at one wait while the program is behind, at most: a sender faster
// than the reads must not keep the machine from sleeping.
constexpr int kReadAheadReads = 256;
}  // namespace

PolledLine::PolledLine(std::function<int64_t()> now_ms, size_t read_size, size_t bound, bool read_ahead)
    : HostLine(std::move(now_ms), read_size, bound), read_ahead_(read_ahead) {}

void PolledLine::Fresh() {
  read_again_ = true;
  tx_len_ = 0;
  want_write_ = false;
}

void PolledLine::Refill() {
  read_pass_ = HostPass();
  size_t room = BufferSize();
  uint8_t* into = BufferSpace();
  std::vector<uint8_t> overflow;
  if (room == 0) {
    // Full: a sender that waits is left waiting; one that does not would
    // lose the bytes unseen in the kernel, so they are taken and counted.
    if (SenderWaits()) {
      read_again_ = false;
      return;
    }
    overflow.resize(ReadSize());
    into = overflow.data();
    room = overflow.size();
  }
  const size_t n = ReadSome(into, room);
  if (n > 0 && overflow.empty()) Filled(n);
  if (n > 0 && !overflow.empty()) Overflowed(n);
  // A reply or an echo is a few bytes and was all there was; a stream
  // (a flood of text) likely has more by the time these are taken.
  read_again_ = n >= kStreamReadBytes;
}

size_t PolledLine::Receive(uint8_t* buffer, size_t room) {
  asked_since_wait_ = true;
  BeforeReceive();
  if (tx_len_ > 0 && gathered_pass_ != HostPass()) FlushOut();
  if (!Buffered()) {
    if (!read_again_ && read_pass_ == HostPass()) return 0;
    if (!Usable()) {
      read_pass_ = HostPass();
      read_again_ = false;
      Recover();
      return 0;
    }
    Refill();
    if (!Buffered()) return 0;
  }
  return Take(buffer, room);
}

size_t PolledLine::Gather(const uint8_t* data, size_t count) {
  if (tx_len_ > 0 && gathered_pass_ != HostPass()) FlushOut();  // an earlier pass's go first
  if (tx_len_ == 0) gathered_pass_ = HostPass();
  const size_t n = std::min(count, sizeof tx_ - tx_len_);
  std::memcpy(tx_ + tx_len_, data, n);
  tx_len_ += n;
  if (tx_len_ == sizeof tx_) FlushOut();
  return n;
}

void PolledLine::FlushOut() {
  gathered_pass_ = HostPass();  // what a full device leaves is tried again next pass
  if (tx_len_ == 0 || !Usable()) return;
  const size_t n = WriteSome(tx_, tx_len_);
  if (!Usable()) {
    Fresh();  // what was on its way is gone with the cable
    return;
  }
  tx_len_ -= n;
  std::memmove(tx_, tx_ + n, tx_len_);
  want_write_ = tx_len_ > 0;
}

void PolledLine::DrainOut() {
  for (int waited_ms = 0; tx_len_ > 0 && Usable() && waited_ms < 500; waited_ms += 10) {
    FlushOut();
    if (tx_len_ == 0 || !Usable()) break;
    WaitToWrite(10);
  }
}

void PolledLine::ReadAhead() {
  for (int reads = 0; reads < kReadAheadReads && Usable(); ++reads) {
    Refill();
    if (!read_again_) break;
  }
}

PolledLine::Input PolledLine::PrepareWait(WaitSet& waits, bool* output) {
  FlushOut();
  *output = want_write_;
  if (!Usable()) {
    WaitForRetry(waits);
    return Input::kLost;
  }
  const bool asked = asked_since_wait_;
  asked_since_wait_ = false;
  if (Buffered()) {
    // At a halt the UART takes none of it: the program is behind.
    if (!read_ahead_) return Input::kBuffered;
    ReadAhead();
    if (!Usable()) {
      WaitForRetry(waits);
      return Input::kLost;
    }
    return BufferFull() && SenderWaits() ? Input::kBuffered : Input::kWait;
  }
  // A read that just found nothing is not repeated: the wait answers that.
  // But where the UART asked nothing since the last wait, nothing read
  // what woke the machine.
  if (read_again_ || !asked) Refill();
  if (!Usable()) {
    WaitForRetry(waits);
    return Input::kLost;
  }
  if (!Buffered()) return Input::kWait;
  waits.WakeAt(Now());  // bytes came just now: deliver them, do not sleep
  return Input::kBuffered;
}
