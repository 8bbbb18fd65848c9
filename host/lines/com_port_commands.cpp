/*
 * Translates line settings into Com Port Control commands, which TelnetCodec::EncodeComPort writes
 * to the caller's buffer. AppendFraming compares the wanted framing with what was sent before and
 * emits only the differences, while the modem line and BREAK functions compare nothing and emit a
 * command at each call. No state is kept here, so the caller must remember what it sent.
 */
#include "host/lines/com_port_commands.h"

namespace com_port {

namespace {

void Command(uint8_t command, uint8_t value, TelnetCodec::Bytes* out) {
  TelnetCodec::EncodeComPort(command, &value, 1, out);
}

uint8_t ParityCode(Parity parity) {
  switch (parity) {
    case Parity::kNone: return 1;
    case Parity::kOdd: return 2;
    case Parity::kEven: return 3;
    case Parity::kMark: return 4;
    case Parity::kSpace: return 5;
  }
  // A value that matches no case is sent as no parity.
  return 1;
}

}  // namespace

void AppendFraming(const LineFraming& framing, const std::optional<LineFraming>& sent,
                   TelnetCodec::Bytes* out) {
  const uint32_t baud = framing.Baud();
  if (baud != 0 && (!sent || sent->Baud() != baud)) {
    // Highest byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    const uint8_t value[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                              static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
    TelnetCodec::EncodeComPort(kSetBaudrate, value, sizeof value, out);
  }
  if (!sent || sent->data_bits != framing.data_bits) {
    Command(kSetDatasize, static_cast<uint8_t>(framing.data_bits), out);
  }
  if (!sent || sent->parity != framing.parity) Command(kSetParity, ParityCode(framing.parity), out);
  if (!sent || sent->stop_bits != framing.stop_bits) {
    // Only 1 or 2 goes out: a count above 2 is sent as 2, and 0 as 1.
    Command(kSetStopsize, framing.stop_bits >= 2 ? 2 : 1, out);
  }
}

void AppendModemLines(bool dtr, bool rts, TelnetCodec::Bytes* out) {
  AppendModemLine(ModemLine::kDtr, dtr, out);
  AppendModemLine(ModemLine::kRts, rts, out);
}

void AppendModemLine(ModemLine line, bool on, TelnetCodec::Bytes* out) {
  if (line == ModemLine::kDtr) {
    Command(kSetControl, on ? kDtrOn : kDtrOff, out);
  } else {
    Command(kSetControl, on ? kRtsOn : kRtsOff, out);
  }
}

void AppendBreak(bool on, TelnetCodec::Bytes* out) {
  Command(kSetControl, on ? kBreakOn : kBreakOff, out);
}

}  // namespace com_port
