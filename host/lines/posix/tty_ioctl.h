// The kernel's termios2 interface (arbitrary rates), modem lines and the
// serial driver's low-latency flag, for one tty fd. Kept apart because the
// kernel's termios header cannot live beside the C library's.
#pragma once

#include "host/lines/posix/termios_mapping.h"

// Return 0 or an errno value.
int ReadTtyFlags(int fd, TtyFlags* flags);
int WriteTtyFlags(int fd, const TtyFlags& flags);
// DTR and RTS; ENOTTY/EINVAL on devices without modem lines (ptys).
int SetTtyModemLines(int fd, bool dtr, bool rts);
int GetTtyModemLines(int fd, bool* dtr, bool* rts);
// Sets the serial driver's low-latency flag; *was_set tells what was there.
// Fails on devices without a serial driver behind them (ptys, some USB).
int SetTtyLowLatency(int fd, bool on, bool* was_set);
