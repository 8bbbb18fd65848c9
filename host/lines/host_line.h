// What every line on a real device or connection shares (tty, TCP, COM
// port): the bytes read ahead of the UART, and a lost line's notice and
// its time to try again.
//
// A system's line reads into the receive buffer and the UART takes from it
// what fits its FIFO. The buffer (ReceiveBuffer) holds one read, or, for a
// line that reads on while the program is behind (a tty, whose sender the
// line cannot hold back), up to its bound; what a full buffer had to drop
// is counted where it went missing (Dropped()). A line that goes away (an adapter unplugged, a
// connection closed) makes the line quiet, not the program: Problem() says
// why, and the line tries to come back once a second without blocking. The
// notices are worded here, once: "NAME unplugged; waiting for it to
// return", "NAME why; reconnecting". Bytes read before a loss are still
// handed over; they came from the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/lines/receive_buffer.h"
#include "platform/serial_line.h"

class HostLine : public SerialLine {
 public:
  static constexpr int64_t kRetryMs = 1000;

  std::string Problem() const override { return problem_; }
  uint64_t Dropped() const override { return rx_.Dropped(); }

 protected:
  // `read_size`: what one read asks for; `bound`: what the buffer holds at
  // most (a read's worth, unless the line reads ahead).
  HostLine(std::function<int64_t()> now_ms, size_t read_size, size_t bound);

  int64_t Now() const { return now_ms_(); }

  // The receive buffer: a system's read goes into BufferSpace() (the free
  // space at its end, BufferSize() bytes, at most a read's size; 0 when
  // full) and is kept with Filled; Take hands it to the UART.
  bool Buffered() const { return !rx_.empty(); }
  bool BufferFull() const { return rx_.full(); }
  uint8_t* BufferSpace();
  size_t BufferSize();
  void Filled(size_t count) { rx_.Commit(count); }
  // `count` bytes arrived that found the buffer full.
  void Overflowed(size_t count) { rx_.Drop(count); }
  size_t Take(uint8_t* buffer, size_t room) { return rx_.Take(buffer, room); }
  void ClearBuffer() { rx_.Clear(); }
  size_t ReadSize() const { return read_size_; }
  // For the notice: "N received bytes lost: NAME sent more than 1 MiB ...";
  // empty while nothing was dropped.
  std::string DropNotice(const std::string& name) const;

  // A device that went away: "NAME unplugged", or with the system's words
  // "NAME: words"; tried again once a second.
  void DeviceLost(const std::string& name, const std::string& words);
  // A connection that ended: "NAME why; reconnecting".
  void ConnectionLost(const std::string& name, const std::string& why);
  // A device that cannot come back: `problem` is all there is to say.
  void LostForGood(std::string problem);
  // Whether the time to try again has come; the next try is then a second
  // later.
  bool RetryDue();
  // Back: the notice goes.
  void Recovered() { problem_.clear(); }
  // A lost line wakes the machine for its next try.
  void WaitForRetry(WaitSet& waits) const;

 private:
  void Lose(std::string problem, bool comes_back);

  std::function<int64_t()> now_ms_;
  size_t read_size_;
  ReceiveBuffer rx_;
  std::string problem_;
  int64_t retry_at_ms_ = 0;  // -1: never
};
