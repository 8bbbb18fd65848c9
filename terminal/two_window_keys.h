// The key table of two-window mode: key code -> action.
#pragma once

#include <cstdint>

// Runs the action of `code` for the current window; ALT_X sets *quit.
// Plain characters (0 to 0x00FF as signed 16-bit values) are sent to the
// current window's port or edited into its line; other codes are dropped.
void DispatchTwoWindowKey(uint16_t code, int16_t* quit);

// Whether `code` has a row of its own in the table (19 keys).
bool IsTwoWindowCommandKey(uint16_t code);
