/*
 * Turns the steady clock, a baud rate and a deadline into the values a serving loop needs.
 */
#include "sim/serve_helpers.h"

#include <chrono>

int64_t SimNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LineFraming FramingAt(uint32_t baud) {
  LineFraming framing;
  // 57600 gives divisor 2; a rate above 115200 divides to 0 and becomes 1.
  framing.divisor = static_cast<uint16_t>(115200 / baud ? 115200 / baud : 1);
  return framing;
}

int64_t WaitLeftMs(int64_t deadline_ms, int64_t now_ms) {
  if (deadline_ms < 0) return -1;
  const int64_t left = deadline_ms - now_ms;
  return left < 0 ? 0 : (left > 60000 ? 60000 : left);
}
