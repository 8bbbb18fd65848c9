#include "host/lines/polled_line.h"

#include <algorithm>
#include <cstring>

#include "host/base/host_pass.h"
#include "platform/wait_set.h"

PolledLine::PolledLine(std::function<int64_t()> now_ms, size_t buffer_size)
    : HostLine(std::move(now_ms), buffer_size) {}

void PolledLine::Fresh() {
  read_again_ = true;
  tx_len_ = 0;
  want_write_ = false;
}

void PolledLine::Refill() {
  read_pass_ = HostPass();
  const size_t n = ReadSome(BufferSpace(), BufferSize());
  if (n > 0) Filled(n);
  // A reply or an echo is a few bytes and was all there was; a stream
  // (a flood of text) likely has more by the time these are taken.
  read_again_ = n >= kStreamReadBytes;
}

size_t PolledLine::Receive(uint8_t* buffer, size_t room) {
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

PolledLine::Input PolledLine::PrepareWait(WaitSet& waits, bool* output) {
  FlushOut();
  *output = want_write_;
  if (!Usable()) {
    WaitForRetry(waits);
    return Input::kLost;
  }
  if (Buffered()) return Input::kBuffered;
  // A read that just found nothing is not repeated: the wait answers that.
  if (read_again_) Refill();
  if (!Usable()) {
    WaitForRetry(waits);
    return Input::kLost;
  }
  if (!Buffered()) return Input::kWait;
  waits.WakeAt(Now());  // bytes came just now: deliver them, do not sleep
  return Input::kBuffered;
}
