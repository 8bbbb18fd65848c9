/*
 * Translates between a UART framing and the flag words of a tty, in both directions and without
 * touching a device. Both ways share the table kSpeeds. A rate outside it travels as kBother in
 * cflag with the number itself in ospeed, so cflag and ospeed must be kept together.
 */
#include "host/lines/posix/termios_mapping.h"

#include <termios.h>

#ifndef CMSPAR
#define CMSPAR 010000000000
#endif

namespace {

struct SpeedCode {
  uint32_t baud;
  uint32_t code;
};

// B0 is left out on purpose of the lookups: 0 is their answer for "not found".
constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

uint32_t StandardSpeedCode(uint32_t baud) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return 0;
}

uint32_t SpeedFromCode(uint32_t code) {
  for (const auto& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

TtyFlags FlagsForFraming(const LineFraming& framing, const TtyFlags& current) {
  TtyFlags t = current;
  // Raw, as cfmakeraw makes it, and no software flow control: downloads are
  // binary.
  t.iflag &= ~static_cast<uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                    IXON | IXOFF | IXANY | INPCK);
  // With IGNBRK, BRKINT and PARMRK all clear, an incoming BREAK reads as one zero byte.
  t.iflag |= IGNPAR;
  t.oflag &= ~static_cast<uint32_t>(OPOST);
  t.lflag &= ~static_cast<uint32_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The fields are emptied before they are set, since CSIZE and CBAUD hold numbers, not single
  // bits: CS5 is 0, so or-ing it onto a leftover CS8 would still give 8 bits.
  t.cflag &= ~static_cast<uint32_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD);
  t.cflag |= CREAD | CLOCAL;
  switch (framing.data_bits) {
    case 5: t.cflag |= CS5; break;
    case 6: t.cflag |= CS6; break;
    case 7: t.cflag |= CS7; break;
    default: t.cflag |= CS8; break;
  }
  switch (framing.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: t.cflag |= PARENB | PARODD; break;
    case Parity::kEven: t.cflag |= PARENB; break;
    // CMSPAR turns odd parity into mark and even parity into space.
    case Parity::kMark: t.cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::kSpace: t.cflag |= PARENB | CMSPAR; break;
  }
  if (framing.stop_bits == 2) t.cflag |= CSTOPB;
  // A divisor of 0 gives no clock on a PC; the nearest a tty has is the
  // slowest rate, so nothing is sent at a rate the far end cannot expect.
  uint32_t baud = framing.Baud();
  if (baud == 0) baud = 50;
  uint32_t code = StandardSpeedCode(baud);
  // 9600 gives B9600; 23040 has no entry, so it gives kBother and ospeed carries the rate.
  t.cflag |= code ? code : kBother;
  // The input rate follows the output rate (no separate IBAUD bits).
  t.cflag &= ~static_cast<uint32_t>(CBAUD << 16);
  t.ispeed = baud;
  t.ospeed = baud;
  // A read returns as soon as one byte is there. With vmin 0 an idle line could read as 0 bytes,
  // which TtyLine::ReadSome takes for a hang-up.
  t.vmin = 1;
  t.vtime = 0;
  return t;
}

std::optional<LineFraming> FramingFromFlags(const TtyFlags& flags) {
  uint32_t code = flags.cflag & CBAUD;
  uint32_t baud = code == kBother ? flags.ospeed : SpeedFromCode(code);
  // A speed code missing from the table still counts when the kernel gave the rate in ospeed; B0
  // stays 0 and ends in nullopt.
  if (code != kBother && baud == 0 && code != B0) baud = flags.ospeed;
  if (baud == 0) return std::nullopt;
  LineFraming f;
  // Rounds to the nearest: 38400 gives (115200 + 19200) / 38400 = 3. 921600 gives 0 and is raised
  // to 1; a rate of 1 gives 115200 and is cut to 65535.
  uint32_t divisor = (115200 + baud / 2) / baud;
  if (divisor < 1) divisor = 1;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  f.divisor = static_cast<uint16_t>(divisor);
  switch (flags.cflag & CSIZE) {
    case CS5: f.data_bits = 5; break;
    case CS6: f.data_bits = 6; break;
    case CS7: f.data_bits = 7; break;
    default: f.data_bits = 8; break;
  }
  if (!(flags.cflag & PARENB)) {
    f.parity = Parity::kNone;
  } else if (flags.cflag & CMSPAR) {
    f.parity = flags.cflag & PARODD ? Parity::kMark : Parity::kSpace;
  } else {
    f.parity = flags.cflag & PARODD ? Parity::kOdd : Parity::kEven;
  }
  f.stop_bits = flags.cflag & CSTOPB ? 2 : 1;
  return f;
}
