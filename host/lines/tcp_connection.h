// A TCP connection as a line, on either system's sockets, with what a
// protocol spoken over it (the RFC 2217 line) needs besides the bytes:
// which connection it is, why it went, and its name for messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_line.h"

class TcpConnection : public SerialLine {
 public:
  // Counts the connections made, so a user of the line sees a new one.
  virtual uint32_t connection() const = 0;
  // Why the connection is gone ("closed by the far end"); empty while up.
  virtual const std::string& lost_reason() const = 0;
  // "tcp:HOST:PORT", with the scheme the line was opened with.
  virtual std::string name() const = 0;
};
