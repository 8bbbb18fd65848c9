// The BIOS data area (segment 0x0040) as the BIOS leaves it at boot: the
// serial port base addresses (COM1 0x3F8, COM2 0x2F8; 0 for a port that is
// not present), the video mode byte (3 colour text, 7 monochrome), the
// screen width and the cursor of page 0. The program only reads it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kCom1Base = 0x3F8;
inline constexpr uint16_t kCom2Base = 0x2F8;

class BiosDataArea {
 public:
  BiosDataArea(const bool com_present[2], bool monochrome);
  uint8_t Byte(uint16_t offset) const { return offset < sizeof bytes_ ? bytes_[offset] : 0; }
  uint16_t Word(uint16_t offset) const {
    return static_cast<uint16_t>(Byte(offset) | Byte(static_cast<uint16_t>(offset + 1)) << 8);
  }
  void SetByte(uint16_t offset, uint8_t value) {
    if (offset < sizeof bytes_) bytes_[offset] = value;
  }
  void SetWord(uint16_t offset, uint16_t value) {
    SetByte(offset, static_cast<uint8_t>(value & 0xFF));
    SetByte(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
  // The base listed for COM port `index` (0 or 1); 0 when none.
  uint16_t ComBase(int index) const { return Word(static_cast<uint16_t>(index * 2)); }

 private:
  uint8_t bytes_[256] = {};
};
