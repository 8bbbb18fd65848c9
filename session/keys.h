// Keystroke codes: BIOS scan code in the high byte, character in the low
// byte. Codes up to 0x00FF are plain characters; grey keys carry 0xE0.
#pragma once

#include <cstdint>

namespace key {
// MaskKey drops the scan code of keys with a character, so Backspace and Ctrl-H both arrive as
// 0x0008 and Enter and Ctrl-M as 0x000D; no test on these codes can tell them apart.
inline constexpr uint16_t kBs = 0x0008;
inline constexpr uint16_t kTab = 0x0009;
inline constexpr uint16_t kCr = 0x000D;
inline constexpr uint16_t kEsc = 0x001B;

// These keys have character 0, so only the high byte tells them apart: 0x1200 is scan code 0x12.
inline constexpr uint16_t kAltE = 0x1200;
inline constexpr uint16_t kAltT = 0x1400;
inline constexpr uint16_t kAltU = 0x1600;
inline constexpr uint16_t kAltA = 0x1E00;
inline constexpr uint16_t kAltD = 0x2000;
inline constexpr uint16_t kAltL = 0x2600;
inline constexpr uint16_t kAltX = 0x2D00;
inline constexpr uint16_t kAltC = 0x2E00;
inline constexpr uint16_t kAltB = 0x3000;
inline constexpr uint16_t kF1 = 0x3B00;
inline constexpr uint16_t kF2 = 0x3C00;
inline constexpr uint16_t kF3 = 0x3D00;
inline constexpr uint16_t kF4 = 0x3E00;
inline constexpr uint16_t kF5 = 0x3F00;
inline constexpr uint16_t kF6 = 0x4000;
inline constexpr uint16_t kF7 = 0x4100;
inline constexpr uint16_t kF8 = 0x4200;
inline constexpr uint16_t kF9 = 0x4300;
inline constexpr uint16_t kF10 = 0x4400;
// F11 and F12 do not follow on from F10 (0x44): their scan codes are 0x85 and 0x86, so counting up
// from kF1 ends at kF10.
inline constexpr uint16_t kF11 = 0x8500;
inline constexpr uint16_t kF12 = 0x8600;
inline constexpr uint16_t kCtrlF2 = 0x5F00;
inline constexpr uint16_t kCtrlF4 = 0x6100;
inline constexpr uint16_t kAltF2 = 0x6900;
inline constexpr uint16_t kAltF9 = 0x7000;
inline constexpr uint16_t kAlt1 = 0x7800;
inline constexpr uint16_t kAlt2 = 0x7900;
inline constexpr uint16_t kCtrlF12 = 0x8A00;
inline constexpr uint16_t kAltF12 = 0x8C00;

// Keypad (character 0) and grey (character 0xE0) cursor keys.
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kPgUp = 0x4900;
inline constexpr uint16_t kPgDn = 0x5100;
// Same scan code as kUp with 0xE0 in the low byte, so code that accepts both cursor blocks must
// test both values.
inline constexpr uint16_t kGreyUp = 0x48E0;
inline constexpr uint16_t kGreyDown = 0x50E0;
inline constexpr uint16_t kGreyLeft = 0x4BE0;
inline constexpr uint16_t kGreyRight = 0x4DE0;
inline constexpr uint16_t kGreyPgUp = 0x49E0;
inline constexpr uint16_t kGreyPgDn = 0x51E0;
}  // namespace key
