// Interrupt-driven driver for the 16550 UARTs of COM1 and COM2.
//
// Each open port has its own handler, which moves bytes between the UART and
// a receive ring (4096 bytes, 4095 usable) and a transmit ring (1024 bytes,
// 1023 usable). The foreground meets the handler only through the rings and
// changes a ring index only with interrupts disabled. A port is open exactly
// while its saved vector is non-zero. The line settings of both ports live
// here too, as indices into the tables below.
//
// A port the BIOS lists no UART for is never programmed: OpenPort refuses it
// with kNoUart and leaves rings, vectors and the PIC alone. SendChar on a port
// that is not open refuses with kPortClosed and writes no register (nobody
// would drain the ring). CharReady gives the number of unread bytes, never a
// negative value, so -1 always means a bad port number.
//
// The ring never drops a byte a line delivered: the driver tells the board
// how much room the ring has left (SetReceiveRoom), and the board moves no
// more than that from the line, which keeps the rest. The drop of the
// newest byte into a full ring stays for a board that is not told.
//
// Every rate of BaudRates opens, 600 and 300 too: their divisors (192 and
// 384) need the divisor latch's high byte, which the other rates leave 0.
#pragma once

#include <cstdint>

// Results of the port operations.
inline constexpr int16_t kPortOk = 0;
inline constexpr int16_t kBadPort = -1;
inline constexpr int16_t kBadDataBits = -2;
inline constexpr int16_t kBadParity = -3;
inline constexpr int16_t kBadStopBits = -4;
inline constexpr int16_t kTxRingFull = -5;
inline constexpr int16_t kNoUart = -6;        // the BIOS lists no UART for the port
inline constexpr int16_t kPortClosed = -7;    // SendChar/ReceiveChar on a port not open
inline constexpr int16_t kBadBaud = -8;

inline constexpr int32_t SendTries = 100000;

struct PortSettingsTable {
  int16_t BaudIndex[2];
  int16_t ParityIndex[2];
  int16_t DataBitsIndex[2];
  int16_t StopBitsIndex[2];
};
extern PortSettingsTable PortSettings;

extern const int32_t BaudRates[10];
extern const int16_t BaudLastIndex;
extern const char* const ParityText[5];
extern const int16_t DataBitsValues[4];
extern const char* const DataBitsText[4];
extern const int16_t StopBitsValues[2];
extern const char* const StopBitsText[2];

int16_t OpenPort(int16_t iPort, int32_t baud, int16_t dataBits, int16_t parity,
                 int16_t stopBits);
int16_t ClosePort(int16_t iPort);
int16_t SendChar(int16_t iPort, uint8_t byte);
// Queues `count` bytes as SendChar would queue them one by one (the same
// bytes on the wire, the same ring rules and results), but under one
// critical section and one transmitter start for as many as fit, so a block
// costs one transmit interrupt per FIFO load instead of one per byte. On
// kTxRingFull the bytes before the one that found no room are queued, the
// rest are not.
int16_t SendBytes(int16_t iPort, const uint8_t* data, int16_t count);
int16_t ReceiveChar(int16_t iPort);
int16_t CharReady(int16_t iPort);
// Takes up to `size` waiting bytes in one step, without waiting; returns how
// many (0 when none waits), or kBadPort. The display path uses it so that a
// burst costs one critical section instead of one per byte.
int16_t ReceiveWaiting(int16_t iPort, uint8_t* buffer, int16_t size);
int16_t BaudDivisor(int32_t baud);
int16_t ComposeLineControl(int16_t dataBits, int16_t parity, int16_t stopBits);

// The encoder scratch: what the last BaudDivisor and ComposeLineControl set.
uint8_t PendingDivisorLow();
uint8_t PendingDivisorHigh();
uint8_t PendingLineControl();

// Whether the port is open (its handler installed).
bool PortIsOpen(int16_t iPort);
// Bytes queued in the port's transmit ring, not yet in the UART; 0 for a
// bad or closed port.
int16_t TransmitWaiting(int16_t iPort);
