// The line of a running script as the script sees it: put between the UART
// and the real line, it passes every byte unchanged and hands each received
// byte to the script's receive buffer as the line delivered it (CR, LF, NUL
// and all), so that expect() matches the wire and not the screen. It also
// notes when the line was last busy, received or sent, for quiet() and for
// the time-outs of a transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/serial_line.h"

class ScriptLine : public SerialLine {
 public:
  // `line` may be null: a port with no line (the UART sends into nothing).
  ScriptLine(SerialLine* line, std::function<int64_t()> now_ms);

  // Where received bytes go while a script runs; none drops them.
  using Sink = std::function<void(const uint8_t* bytes, size_t count)>;
  void SetSink(Sink sink) { sink_ = std::move(sink); }

  // Host time by which the line has been quiet since: the last received
  // byte or the end of the last sent byte's time on the wire.
  int64_t QuietSinceMs() const;
  uint64_t Sent() const { return sent_; }
  uint64_t Received() const { return received_; }
  const LineFraming& Framing() const { return framing_; }
  SerialLine* Inner() const { return line_; }

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override;
  std::optional<LineFraming> InitialFraming() override;
  void AddWaits(WaitSet& waits) override;
  std::string Problem() const override;
  bool SendBreak(std::string* why) override;
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override;
  std::string Notice() const override;
  uint64_t Dropped() const override { return line_ ? line_->Dropped() : 0; }

 private:
  SerialLine* line_;
  std::function<int64_t()> now_ms_;
  Sink sink_;
  LineFraming framing_;
  double wire_busy_until_ms_ = 0;
  int64_t last_received_ms_ = 0;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};
