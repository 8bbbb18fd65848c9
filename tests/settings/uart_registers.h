// Direct access to a COM port's UART registers from the test thread, to set
// what the program will find and to see what it left.
#pragma once

#include <cstdint>

#include "platform/serial_hw.h"

namespace uart_registers {

inline constexpr uint16_t kIer = 1;
inline constexpr uint16_t kLcr = 3;
inline constexpr uint8_t kDlab = 0x80;

inline uint16_t Base(int port) { return BiosDataWord(static_cast<uint16_t>(2 * port)); }

inline uint8_t Lcr(int port) { return InPort(static_cast<uint16_t>(Base(port) + kLcr)); }
inline uint8_t Ier(int port) { return InPort(static_cast<uint16_t>(Base(port) + kIer)); }

inline uint16_t Divisor(int port) {
  const uint16_t base = Base(port);
  const uint8_t lcr = InPort(static_cast<uint16_t>(base + kLcr));
  OutPort(static_cast<uint16_t>(base + kLcr), static_cast<uint8_t>(lcr | kDlab));
  const uint16_t divisor = InPortWord(base);
  OutPort(static_cast<uint16_t>(base + kLcr), lcr);
  return divisor;
}

// Leaves the UART at `divisor` with line control `lcr` (DLAB clear).
inline void Set(int port, uint16_t divisor, uint8_t lcr) {
  const uint16_t base = Base(port);
  OutPort(static_cast<uint16_t>(base + kLcr), kDlab);
  OutPortWord(base, divisor);
  OutPort(static_cast<uint16_t>(base + kLcr), static_cast<uint8_t>(lcr & ~kDlab));
}

}  // namespace uart_registers
