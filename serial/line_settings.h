// Reading back and changing the line settings that a UART already has,
// without the interrupt set-up of the driver. Port indices are 0-based here
// (0 = COM1, 1 = COM2); the base address is read from the BIOS at every call.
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
