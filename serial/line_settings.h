// Reading back and changing the line settings that a UART already has,
// without the interrupt set-up of the driver. Port indices are 0-based here
// (0 = COM1, 1 = COM2); the base address is read from the BIOS at every call.
//
// While the divisor latch is visible (LCR bit 7) the UART's IER is held at 0,
// so an open port's handler never takes the latch for data; processor
// interrupts stay enabled and the saved IER and LCR are written back after.
// A port the BIOS lists no UART for is refused without any I/O, so nothing
// is ever programmed at I/O addresses 0..5. An LCR whose parity-enable bit is
// clear sends no parity bit, so its parity field reads back as "none"; a rate
// that no table entry holds (110 baud, a stopped clock) keeps BaudIndex.
#pragma once

#include <cstdint>

int32_t ReadUartBaud(int16_t port);
int16_t WriteUartBaud(int16_t port, int32_t baud);
int16_t ApplyLineSettings(int16_t port, int32_t baud, int16_t parity,
                          int16_t dataBits, int16_t stopBits);
int16_t ReadUartLine(int16_t port, int32_t* baud, int16_t* parityField,
                     int16_t* wordLengthCode, int16_t* stopCode);
void CapturePortSettings(int16_t port);
void CaptureAllPortSettings();
