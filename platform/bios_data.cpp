#include "platform/bios_data.h"

#include "platform/serial_hw.h"

BiosDataArea::BiosDataArea(const bool com_present[2], bool monochrome) {
  SetWord(kBiosComBase, com_present[0] ? kCom1Base : 0);
  SetWord(kBiosComBase + 2, com_present[1] ? kCom2Base : 0);
  // Equipment word: number of serial ports in bits 9..11; video in bits 4..5.
  const int ports = (com_present[0] ? 1 : 0) + (com_present[1] ? 1 : 0);
  SetWord(0x10, static_cast<uint16_t>(ports << 9 | (monochrome ? 0x30 : 0x20)));
  SetByte(kBiosVideoMode, monochrome ? 7 : 3);
  SetWord(0x4A, 80);       // columns
  SetWord(0x63, monochrome ? 0x3B4 : 0x3D4);  // CRT controller port
  SetByte(0x84, 24);       // rows - 1
}
