// The real-mode interrupt vector table: 256 far pointers. At power-on every
// entry points into the BIOS segment (F000:xxxx, never zero). Program
// handlers get far addresses in segments of their own (0x1000 + slot, offset
// 0) from a process-wide registry, so the same function always gets the same
// address and a saved entry can be written back unchanged.
#pragma once

#include <cstdint>

#include "platform/far_ptr.h"

inline constexpr uint16_t kBiosSegment = 0xF000;
inline constexpr uint16_t kHandlerSegmentBase = 0x1000;

class VectorTable {
 public:
  VectorTable();
  FarPtr Get(uint8_t vector) const { return entries_[vector]; }
  void Set(uint8_t vector, FarPtr address) { entries_[vector] = address; }
  // The BIOS's own entry for `vector`, as at power-on.
  static FarPtr BiosEntry(uint8_t vector);

 private:
  FarPtr entries_[256];
};

// The registry of program handlers.
FarPtr RegisterHandler(InterruptHandler handler);
// The handler at `address`, or nullptr when none of the program's stands there.
InterruptHandler HandlerAt(FarPtr address);
