#include "platform/tick_clock.h"

// 18.2 ticks per second = 182 ticks per 10000 ms.
uint32_t TickClock::Ticks(int64_t now_ms) {
  const int64_t elapsed = now_ms - start_ms_;
  if (elapsed > 0) {
    const auto ticks = static_cast<uint32_t>(static_cast<uint64_t>(elapsed) * 182u / 10000u);
    if (ticks > last_) last_ = ticks;
  }
  return last_;
}

int64_t TickClock::TickStartMs(uint32_t tick) const {
  // Smallest ms with ms * 182 / 10000 >= tick.
  return start_ms_ + (static_cast<int64_t>(tick) * 10000 + 181) / 182;
}
