// The BIOS timer tick count: 18.2 ticks per second of a monotonic host
// clock in milliseconds, counted from the start, in 32 bits. It never goes
// backwards, even if the clock it is given does.
#pragma once

#include <cstdint>

class TickClock {
 public:
  explicit TickClock(int64_t start_ms = 0) : start_ms_(start_ms) {}
  void Restart(int64_t start_ms) { start_ms_ = start_ms; last_ = 0; }
  uint32_t Ticks(int64_t now_ms);
  // Host time at which tick `tick` begins.
  int64_t TickStartMs(uint32_t tick) const;
  int64_t StartMs() const { return start_ms_; }

 private:
  int64_t start_ms_;
  uint32_t last_ = 0;
};
