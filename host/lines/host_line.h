// What every line on a real device or connection shares (tty, TCP, COM
// port): the bytes read ahead of the UART, and a lost line's notice and
// its time to try again.
//
// A system's line reads into the receive buffer and the UART takes from it
// what fits its FIFO. A line that goes away (an adapter unplugged, a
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

#include "platform/serial_line.h"

class HostLine : public SerialLine {
 public:
  static constexpr int64_t kRetryMs = 1000;

  std::string Problem() const override { return problem_; }

 protected:
  HostLine(std::function<int64_t()> now_ms, size_t buffer_size);

  int64_t Now() const { return now_ms_(); }

  // The receive buffer: a system's read fills it from the start when it is
  // empty; Take hands it to the UART.
  bool Buffered() const { return rx_pos_ < rx_len_; }
  uint8_t* BufferSpace() { return rx_.data(); }
  size_t BufferSize() const { return rx_.size(); }
  void Filled(size_t count);
  size_t Take(uint8_t* buffer, size_t room);
  void ClearBuffer() { rx_len_ = rx_pos_ = 0; }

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
  std::vector<uint8_t> rx_;
  size_t rx_len_ = 0, rx_pos_ = 0;
  std::string problem_;
  int64_t retry_at_ms_ = 0;  // -1: never
};
