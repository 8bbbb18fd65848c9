// Serial hardware and interrupts of the virtual PC.
//
// The program reaches its UARTs and the master 8259 through I/O ports, as on
// a PC: a 16550A per COM port at the base address that the BIOS data area
// lists, the 8259's mask register at 0x21 and its command register at 0x20.
//
// Interrupts are taken only at interrupt points on the program's one thread:
// when interrupts are enabled again, at every platform service call, and
// while halted. A handler is a plain function given a far address by
// HandlerAddress(); once its address stands in the vector of an IRQ, the IRQ
// runs it with interrupts disabled, and its return is the interrupt return.
// Handlers never nest. Vector entries are 32-bit far addresses (offset in the
// low word, segment in the high word); the BIOS's own entries are non-zero, so
// a saved entry can be written back unchanged.
#pragma once

#include <cstdint>

#include "platform/far_ptr.h"

// I/O port access; accesses take effect in program order.
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);
// 16-bit access: low byte at port, high byte at port + 1 (the divisor latch).
uint16_t InPortWord(uint16_t port);
void OutPortWord(uint16_t port, uint16_t value);
// String output (REP OUTSB): `count` bytes written one after another to the
// same port, in one service call. A transmit handler fills a UART's FIFO
// with it.
void OutPortString(uint16_t port, const uint8_t* bytes, int count);

// The board's flow control (see uart.h): a driver tells the board how many
// more received bytes its ring can take for the UART at `base`, so that the
// board moves from that UART's line no more than fit and the line holds the
// rest back. Reported after every change the board must know of: the
// handler's stores and the foreground's takes.
void SetReceiveRoom(uint16_t base, uint16_t room);

// CLI / STI. EnableInterrupts is an interrupt point.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// The real-mode interrupt vector table.
FarPtr GetVector(uint8_t vector);
void SetVector(uint8_t vector, FarPtr handler);
// The far address under which `handler` runs when it stands in a vector.
// The same function always gets the same address.
FarPtr HandlerAddress(InterruptHandler handler);

// What no PC register shows: whether the host has lost the line behind COM
// `iPort` (1 or 2): an adapter unplugged, a connection closed. A program
// that waits for a reply asks, so that it need not wait for ever. When lost,
// `why` gets what happened without what the host does about it
// ("/dev/ttyUSB0 unplugged"), cut to `size` - 1 characters.
bool LineLost(int16_t iPort, char* why, int size);

// BIOS data area, segment 0x0040.
uint16_t BiosDataWord(uint16_t offset);
uint8_t BiosDataByte(uint16_t offset);

inline constexpr uint16_t kBiosComBase = 0x0000;    // word per port: 0x00 COM1, 0x02 COM2
inline constexpr uint16_t kBiosVideoMode = 0x0049;  // byte: 3 colour text, 7 monochrome
inline constexpr uint16_t kPicCommand = 0x20;
inline constexpr uint16_t kPicMask = 0x21;
inline constexpr uint8_t kPicEoi = 0x20;
