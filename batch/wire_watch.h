// A line as seen by the batch driver: it passes every byte between the UART
// and the real line unchanged and notes when the line was last busy, so that
// a reply can be called overdue only once the bytes before it have had the
// time to cross the wire at the line's rate.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/serial_line.h"

class WireWatch : public SerialLine {
 public:
  WireWatch(SerialLine& line, std::function<int64_t()> now_ms);

  // Host time by which the line has been quiet since: the last received
  // byte or the end of the last sent byte's wire time, whichever is later.
  int64_t QuietSinceMs() const;
  uint64_t Sent() const { return sent_; }
  uint64_t Received() const { return received_; }

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override { line_.SetModemLines(dtr, rts); }
  std::optional<LineFraming> InitialFraming() override;
  void AddWaits(WaitSet& waits) override { line_.AddWaits(waits); }
  std::string Problem() const override { return line_.Problem(); }

 private:
  SerialLine& line_;
  std::function<int64_t()> now_ms_;
  LineFraming framing_;
  double wire_busy_until_ms_ = 0;
  int64_t last_received_ms_ = 0;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};
