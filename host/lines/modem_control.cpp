/*
 * Holds the wanted DTR and RTS states and at most one running pulse; callers learn of changes from
 * the return values.
 */
#include "host/lines/modem_control.h"

void ModemControl::Assume(bool dtr, bool rts) {
  if (known_) return;
  dtr_ = dtr;
  rts_ = rts;
}

bool ModemControl::FromUart(bool dtr, bool rts) {
  // The first write counts as a change even when the values match the assumed ones.
  const bool changed = !known_ || dtr != dtr_ || rts != rts_;
  known_ = true;
  dtr_ = dtr;
  rts_ = rts;
  pulse_end_ms_ = -1;
  return changed;
}

bool ModemControl::ByHand(ModemLine which, int pulse_ms, int64_t now_ms) {
  // A pulse under way ends first: its line is back before the next change.
  Expire(pulse_end_ms_ >= 0 ? pulse_end_ms_ : now_ms);
  known_ = true;
  bool& line = Line(which);
  line = !line;
  if (pulse_ms > 0) {
    pulsed_ = which;
    pulse_end_ms_ = now_ms + pulse_ms;
  }
  return line;
}

bool ModemControl::Expire(int64_t now_ms) {
  if (pulse_end_ms_ < 0 || now_ms < pulse_end_ms_) return false;
  pulse_end_ms_ = -1;
  bool& line = Line(pulsed_);
  // Toggling restores the old state because FromUart cancels a pulse and ByHand ends it before
  // changing a line.
  line = !line;
  return true;
}
