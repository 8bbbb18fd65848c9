// Time on the wire for one direction of a simulated line. A character takes
// (start + data + parity + stop bits) / baud seconds, as the UART frames it.
// The host clock only has milliseconds, so character times are kept in
// nanoseconds and a byte is due once its last bit has been sent: a burst at
// 115200 baud then moves about 11 bytes per millisecond, not one.
//
// The PC only looks at whole milliseconds, so it notices a wire event (its
// transmit FIFO ran dry, a reply byte came in) up to a millisecond late.
// StepCredit remembers the latest such event of the current step: what the
// PC offers in that same step is its answer to it and counts from then, so
// the wire never idles for the clock's sake.
#pragma once

#include <cstdint>

#include "platform/serial_line.h"

// Nanoseconds one character takes with this framing; 0 when the line has no
// clock (divisor 0), which the simulator treats as unpaced.
int64_t CharacterTimeNs(const LineFraming& framing);

class WirePacing {
 public:
  void SetCharacterTime(int64_t ns) { char_ns_ = ns; }
  bool Paced() const { return char_ns_ > 0; }
  int64_t CharacterNs() const { return char_ns_; }

  // Start time of the next character (nanoseconds): at `ready_ns` or when the
  // previous character has left, whichever is later.
  int64_t NextStart(int64_t ready_ns) const {
    return ready_ns > free_ns_ ? ready_ns : free_ns_;
  }
  // When the next character, ready at `ready_ns`, has fully arrived.
  int64_t NextEnd(int64_t ready_ns) const { return NextStart(ready_ns) + char_ns_; }
  // Records a character that started at NextStart(ready_ns).
  void Commit(int64_t ready_ns) { free_ns_ = NextStart(ready_ns) + char_ns_; }
  // When the last character committed started.
  int64_t LastStart() const { return free_ns_ - char_ns_; }

 private:
  int64_t char_ns_ = 0;
  int64_t free_ns_ = 0;  // when the wire is next free
};

class StepCredit {
 public:
  // A wire event at `event_ns` that the PC noticed at `now_ms`. Nothing is
  // dated before the step began.
  void Note(int64_t event_ns, int64_t now_ms) {
    const int64_t floor_ns = (now_ms - 1) * 1'000'000;
    if (event_ns < floor_ns) event_ns = floor_ns;
    if (now_ms != step_ms_ || event_ns > event_ns_) event_ns_ = event_ns;
    step_ms_ = now_ms;
  }
  // When bytes the PC offers at `now_ms` were ready: the event they answer
  // when one was noticed in this step, otherwise now.
  int64_t ReadyNs(int64_t now_ms) const {
    const int64_t now_ns = now_ms * 1'000'000;
    if (now_ms != step_ms_ || event_ns_ > now_ns) return now_ns;
    return event_ns_;
  }

 private:
  int64_t step_ms_ = -1;
  int64_t event_ns_ = 0;
};

// Milliseconds at which the host must look again for a moment in nanoseconds.
inline int64_t CeilMs(int64_t ns) { return (ns + 999'999) / 1'000'000; }
