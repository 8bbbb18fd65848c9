// RS-485 on a serial device: the driver turns the transceiver round with
// RTS, on while it sends (or, for transceivers wired the other way, on
// after it has sent), with a delay before and after sending. Written on the
// command line as OPTS: comma-separated words, none of them needed:
//
//   rts-on-send (the default) | rts-after-send, before=MS, after=MS
//
// Linux takes it as the kernel's RS-485 mode of the tty (TIOCSRS485), put
// back as it was at exit; a driver without it (a pty, most on-board UARTs)
// refuses, and the line does not open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kMaxRs485DelayMs = 1000;

struct Rs485Mode {
  bool rts_after_send = false;  // RTS on after sending instead of while sending
  int delay_before_ms = 0;
  int delay_after_ms = 0;
  friend bool operator==(const Rs485Mode&, const Rs485Mode&) = default;
};

// OPTS as above ("" gives the defaults); empty and a message when a word is
// not one of them.
std::optional<Rs485Mode> ParseRs485Mode(std::string_view text, std::string* error);
// Whether `text` reads as OPTS, so that an optional OPTS after an option is
// told apart from the next argument (a FILE, say).
bool LooksLikeRs485Mode(std::string_view text);
// "RTS on while sending, 2 ms before, 0 ms after", for messages.
std::string DescribeRs485Mode(const Rs485Mode& mode);
