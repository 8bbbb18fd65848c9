// The peer behind a simulated line: a byte-in/byte-out state machine with no
// platform behind it. Bytes from the PC go in one at a time; whatever the
// device answers is appended to `out` for the line to deliver. Time comes in
// as milliseconds of the host's monotonic clock, so time-outs are testable.
#pragma once

#include <cstdint>
#include <string>

class SimPeerDevice {
 public:
  virtual ~SimPeerDevice() = default;

  // One byte from the PC.
  virtual void Receive(uint8_t byte, int64_t now_ms, std::string& out) = 0;
  // Time passed; a device with a time-out acts on it here.
  virtual void Tick(int64_t /*now_ms*/, std::string& /*out*/) {}
  // When Tick next has something to do; -1 for never.
  virtual int64_t NextDeadlineMs() const { return -1; }
  // A terminal attached (DTR raised, a client connected).
  virtual void Connected(int64_t /*now_ms*/, std::string& /*out*/) {}
};
