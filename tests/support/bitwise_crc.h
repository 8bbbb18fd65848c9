// A CRC-16 written bit by bit (polynomial 0x1021, initial 0, MSB first, no
// final XOR), independent of the program's table, for checking blocks.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t BitwiseCrc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}
