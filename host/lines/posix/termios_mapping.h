// The UART's framing as tty settings, and back.
//
// A host tty takes the framing that the emulated UART's divisor latch and
// LCR ask for: the speed (one of the kernel's standard rates when the rate
// is one, otherwise an arbitrary rate through the kernel's BOTHER
// interface), word length, parity (mark and space through CMSPAR) and stop
// bits. The line is always raw: no echo, no signals, no translation, no
// flow control, receiver on, modem status ignored. The functions work on
// the plain flag words, so they are tested without a tty.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/serial_line.h"

struct TtyFlags {
  uint32_t iflag = 0;
  uint32_t oflag = 0;
  uint32_t cflag = 0;
  uint32_t lflag = 0;
  uint32_t ispeed = 0;  // baud, as termios2 holds it
  uint32_t ospeed = 0;
  uint8_t vmin = 1;
  uint8_t vtime = 0;
};

// The raw settings for `framing`, built on `current` (other cflag bits such
// as HUPCL are kept).
TtyFlags FlagsForFraming(const LineFraming& framing, const TtyFlags& current);
// The framing a tty's settings stand for: divisor 115200 / speed (rounded,
// at least 1), word length, parity and stop bits. Empty when the speed is 0.
std::optional<LineFraming> FramingFromFlags(const TtyFlags& flags);

// The kernel's code for a standard rate (B9600 ...), or 0 when the rate has
// none and must go through BOTHER.
uint32_t StandardSpeedCode(uint32_t baud);
// The rate a cflag speed code stands for; 0 for BOTHER or an unknown code.
uint32_t SpeedFromCode(uint32_t code);

inline constexpr uint32_t kBother = 0010000;  // the kernel's CBAUD value for "other rate"
