// Real-mode far addresses and interrupt handlers: the types that the vector
// table, the serial hardware services and the machine share.
#pragma once

#include <cstdint>

using FarPtr = uint32_t;  // segment << 16 | offset

inline constexpr FarPtr MakeFarPtr(uint16_t segment, uint16_t offset) {
  return static_cast<FarPtr>(segment) << 16 | offset;
}

using InterruptHandler = void (*)();
