#include "host/lines/polled_line.h"

#include "host/base/host_pass.h"
#include "platform/wait_set.h"

PolledLine::PolledLine(std::function<int64_t()> now_ms, size_t buffer_size, ReadRule rule)
    : HostLine(std::move(now_ms), buffer_size), rule_(rule) {}

void PolledLine::Refill() {
  read_pass_ = HostPass();
  const size_t n = ReadSome(BufferSpace(), BufferSize());
  if (n > 0) Filled(n);
  // A reply or an echo is a few bytes and was all there was; a stream
  // (a flood of text) likely has more by the time these are taken.
  read_again_ = n > 0 && n >= rule_.stream_bytes;
}

size_t PolledLine::Receive(uint8_t* buffer, size_t room) {
  BeforeReceive();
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

PolledLine::Input PolledLine::PrepareInputWait(WaitSet& waits) {
  if (Buffered()) return Input::kBuffered;
  // A read that just found nothing is not repeated: the wait answers that.
  if (read_again_ || rule_.read_before_wait) Refill();
  if (!Usable()) {
    WaitForRetry(waits);
    return Input::kLost;
  }
  if (!Buffered()) return Input::kWait;
  waits.WakeAt(Now());  // bytes came just now: deliver them, do not sleep
  return Input::kBuffered;
}
