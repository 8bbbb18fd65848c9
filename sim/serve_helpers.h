// What both zarn-sim programs' serving loops use, whatever waits for them:
// the clock, the framing of TCP pacing and the time left to a line's due.
#pragma once

#include <cstdint>

#include "platform/serial_line.h"

int64_t SimNowMs();
// The framing a baud rate gives (8N1; rates the UART cannot divide to run
// at its top rate).
LineFraming FramingAt(uint32_t baud);
// Milliseconds until `deadline_ms` (none: -1), at most a minute, never below 0.
int64_t WaitLeftMs(int64_t deadline_ms, int64_t now_ms);
