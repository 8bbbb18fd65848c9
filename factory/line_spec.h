// LINE: what stands behind a COM port — a tty path, usb:SERIAL,
// usb:VID:PID[:SERIAL], tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel
// or none (and the -instant forms of the built-in lines). The terminal's options and the batch commands read
// their LINE values here; parsing never exits: it returns what it found or a
// message that names the bad value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/lines/rs485_mode.h"
#include "host/lines/usb_identity.h"

struct LineSpec {
  enum class Kind { kTty, kUsb, kTcp, kRfc2217, kSim, kQuel, kNone };
  Kind kind = Kind::kNone;
  std::string path;      // kTty: the device; kSim: the disk folder
  std::string host;      // kTcp, kRfc2217
  uint16_t port = 0;     // kTcp, kRfc2217
  UsbIdentity usb;       // kUsb
  std::optional<Rs485Mode> rs485;  // kTty, kUsb: the driver's RS-485 mode (--rs485-comN)
  std::string text;      // as given, for messages
  bool instant = false;  // kSim, kQuel: bytes without the wire's time

  friend bool operator==(const LineSpec&, const LineSpec&) = default;
};

// One LINE value; empty and a message in *error when it is malformed.
std::optional<LineSpec> ParseLineSpec(std::string_view text, std::string* error);
// Puts `spec` in RS-485 mode; false and a message when it is no serial
// device (`option` names what asked).
bool SetRs485(LineSpec* spec, const Rs485Mode& mode, const std::string& option, std::string* error);
