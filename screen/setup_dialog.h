// The setup dialog: edits the active port's line settings in place on its
// status line and applies them to the UART.
//
// The dialog draws nothing of its own: the field under edit (baud, parity,
// data bits, stop bits) is redrawn in HighlightAttr, every change goes into
// PortSettings at once, and all values wrap around. CR on the stop-bit field
// applies the settings with ApplyLineSettings; ESC puts back the indices
// found at opening and leaves the UART alone. The caller's window, cursor
// and attribute are back afterwards.
#pragma once

#include <cstdint>

enum class SetupAction : uint8_t {
  kPreviousField,
  kNextField,
  kPreviousEntry,
  kNextEntry,
  kAccept,  // CR: next field, or on the last field apply and end
  kCancel,
};

// What a key does in the dialog; every key not in the table is the next entry.
SetupAction SetupActionFor(uint16_t key);

void RunSetup();
