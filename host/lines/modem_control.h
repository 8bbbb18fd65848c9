// DTR and RTS of a real line: as the UART's modem control register last set
// them, or as the host's keys set them since, toggled or pulsed (the other
// state for a while, then back). A write of the program to MCR sets both
// again and ends a pulse, as the pins of a PC follow each write. The line
// applies Dtr() and Rts() to its device whenever a call says they changed,
// and wakes for PulseEndMs().
#pragma once

#include <cstdint>

#include "platform/serial_line.h"

class ModemControl {
 public:
  // What the device had when the line opened, until the UART or a key says.
  void Assume(bool dtr, bool rts);
  // The UART's MCR write; true when the lines changed.
  bool FromUart(bool dtr, bool rts);
  // A key: `which` to its other state, for `pulse_ms` when that is > 0.
  // Returns its state now.
  bool ByHand(ModemLine which, int pulse_ms, int64_t now_ms);
  // Ends a pulse whose time has come; true when the lines changed.
  bool Expire(int64_t now_ms);
  int64_t PulseEndMs() const { return pulse_end_ms_; }  // -1: no pulse

  // Whether the UART or a key has set them (the device's are left alone
  // until then).
  bool Known() const { return known_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }

 private:
  bool& Line(ModemLine which) { return which == ModemLine::kDtr ? dtr_ : rts_; }

  bool known_ = false;
  bool dtr_ = true, rts_ = true;  // opening a tty raises both
  ModemLine pulsed_ = ModemLine::kDtr;
  int64_t pulse_end_ms_ = -1;
};
