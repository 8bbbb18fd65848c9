/*
 * Splits a video cell into character and attribute bytes and builds a console cell from them,
 * folding monochrome attributes into blank, reverse, normal and bright.
 */
#include "host/screen/win32/console_cells.h"

#include "host/base/cp437.h"

namespace {

WORD MonochromeAttribute(uint8_t attribute) {
  // Bits 3 and 7 are masked out, so 0x08, 0x80 and 0x88 are blank too, and 0xF8 is reverse.
  const int low = attribute & 0x77;
  if (low == 0x00) return 0x00;  // blank: black on black
  if (low == 0x70) return 0x70;  // reverse
  return static_cast<WORD>(0x07 | (attribute & 0x08));
}

}  // namespace

CHAR_INFO ConsoleCell(uint16_t cell, bool monochrome) {
  CHAR_INFO info{};
  info.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(static_cast<uint8_t>(cell)));
  const auto attribute = static_cast<uint8_t>(cell >> 8);
  info.Attributes = monochrome ? MonochromeAttribute(attribute) : attribute;
  return info;
}
