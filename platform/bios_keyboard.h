// BIOS keyboard services (interrupt 16h) of the virtual PC.
//
// One 16-slot circular buffer holds at most 15 keystrokes, each a 16-bit
// value with the scan code in the high byte and the character in the low
// byte (grey keys carry 0xE0 as character). Keys typed on the host enter the
// buffer as the keyboard interrupt would, at interrupt points; a typed key
// that finds the buffer full waits its turn in the platform and is never
// lost. Keystrokes stored by the program (function 05h) go to the tail of the
// same buffer, behind keys already typed.
#pragma once

#include <cstdint>

// Function 10h: waits (halting) for a keystroke and removes it.
uint16_t BiosReadKey();
// Function 11h: true and the oldest keystroke in *key when one waits; it stays
// in the buffer.
bool BiosCheckKey(uint16_t* key);
// Function 05h: 0 when stored at the tail, 1 when the buffer was full.
uint8_t BiosStoreKey(uint8_t scan, uint8_t character);

inline constexpr int kKeyBufferSlots = 16;  // holds kKeyBufferSlots - 1 keys
