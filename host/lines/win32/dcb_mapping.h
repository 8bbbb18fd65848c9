// The UART's framing and modem lines as a Win32 DCB, and back. A COM line
// is raw: binary, no flow control of any kind, no error or end characters,
// DTR and RTS as the UART's modem control register sets them.
#pragma once

#include <windows.h>

#include "platform/serial_line.h"

// The DCB that gives `framing`, starting from the port's own `base`.
DCB DcbForFraming(const DCB& base, const LineFraming& framing);
// `base` with DTR and RTS held as given.
DCB DcbForModemLines(const DCB& base, bool dtr, bool rts);
// The framing a port's DCB describes (rates above 115200 run at the UART's
// top rate, rates it cannot divide down to at the nearest it can).
LineFraming FramingOfDcb(const DCB& dcb);
