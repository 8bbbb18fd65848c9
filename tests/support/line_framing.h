// A LineFraming in one expression, as the UART's divisor latch and LCR would
// give it: Framing(12, 8, Parity::kNone) is 9600 8N1.
#pragma once

#include <cstdint>

#include "platform/serial_line.h"

inline LineFraming Framing(uint16_t divisor, int data_bits, Parity parity, int stop_bits = 1) {
  LineFraming f;
  f.divisor = divisor;
  f.data_bits = data_bits;
  f.parity = parity;
  f.stop_bits = stop_bits;
  return f;
}
