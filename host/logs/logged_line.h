// A line whose received bytes also go to a session log. It stands between
// the UART and the real line only while the log is on, so a port without a
// log pays nothing; everything else passes straight through. Bytes the line
// had to drop (Dropped()) are marked in the log at the place they are
// missing, so the log never silently differs from what the device sent.
#pragma once

#include <cstdint>
#include <functional>

#include "host/logs/session_log.h"
#include "platform/serial_line.h"

class LoggedLine : public SerialLine {
 public:
  LoggedLine(SerialLine& line, SessionLog& log, std::function<int64_t()> now_ms)
      : line_(line), log_(log), now_ms_(std::move(now_ms)), logged_dropped_(line.Dropped()) {}

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override { line_.ApplyFraming(framing); }
  void SetModemLines(bool dtr, bool rts) override { line_.SetModemLines(dtr, rts); }
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override {
    return line_.DriveModemLine(which, pulse_ms, on, why);
  }
  std::optional<LineFraming> InitialFraming() override { return line_.InitialFraming(); }
  bool SendBreak(std::string* why) override { return line_.SendBreak(why); }
  // The line's own waits, and the moment the log must be written.
  void AddWaits(WaitSet& waits) override;
  std::string Problem() const override { return line_.Problem(); }
  std::string Notice() const override { return line_.Notice(); }
  uint64_t Dropped() const override { return line_.Dropped(); }

  SerialLine& inner() { return line_; }

 private:
  SerialLine& line_;
  SessionLog& log_;
  std::function<int64_t()> now_ms_;
  uint64_t logged_dropped_;  // drops already marked (or before the log began)
};
