// The PC's character set (code page 437) as Unicode, for drawing video
// memory on a host terminal. The control codes 0x00..0x1F and 0x7F show the
// glyphs the PC's character generator has for them; 0x00 and 0xFF show blank.
#pragma once

#include <cstdint>

char32_t Cp437ToUnicode(uint8_t code);
// The PC code for a typed Unicode character; 0 when the PC has none.
uint8_t UnicodeToCp437(char32_t code_point);
