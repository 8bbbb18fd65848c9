// The Com Port Control commands (Telnet option 44) that carry the UART's
// settings to a serial device server's port: the rate as four bytes in
// network order, word length, parity, stop bits, and the control codes for
// DTR, RTS and BREAK. Pure byte building, so the mapping is tested alone.
#pragma once

#include <cstdint>
#include <optional>

#include "host/lines/telnet_codec.h"
#include "platform/serial_line.h"

namespace com_port {

inline constexpr uint8_t kSetBaudrate = 1;
inline constexpr uint8_t kSetDatasize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopsize = 4;
inline constexpr uint8_t kSetControl = 5;

inline constexpr uint8_t kBreakOn = 5;
inline constexpr uint8_t kBreakOff = 6;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;

// The server's answer to a command is the command + 100.
inline constexpr uint8_t kServerOffset = 100;

// The commands that bring the port to `framing`: every field when `sent` is
// empty (a fresh connection), otherwise only those that differ from it. A
// divisor of 0 (no clock) sends no rate: rate 0 would ask the server for
// its current one.
void AppendFraming(const LineFraming& framing, const std::optional<LineFraming>& sent,
                   TelnetCodec::Bytes* out);
void AppendModemLines(bool dtr, bool rts, TelnetCodec::Bytes* out);
void AppendModemLine(ModemLine line, bool on, TelnetCodec::Bytes* out);
void AppendBreak(bool on, TelnetCodec::Bytes* out);

}  // namespace com_port
