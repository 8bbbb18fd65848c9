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
// The driver's RS-485 state, kept whole to be put back as it was found.
struct TtyRs485 {
  alignas(8) unsigned char bytes[64];
};
// Saves the state into *saved and sets RS-485 mode: RTS on while sending or
// after it, with the delays given. ENOTTY/EINVAL where the driver has none.
int SetTtyRs485(int fd, bool rts_after_send, int delay_before_ms, int delay_after_ms, TtyRs485* saved);
int RestoreTtyRs485(int fd, const TtyRs485& saved);
// Sets the serial driver's low-latency flag; *was_set tells what was there.
// Fails on devices without a serial driver behind them (ptys, some USB).
int SetTtyLowLatency(int fd, bool on, bool* was_set);
