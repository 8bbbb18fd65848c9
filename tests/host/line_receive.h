// Reading from a host line in tests: the bridge moves bytes only on a host
// pass, and the far end (a socket or a pty) delivers them in its own time.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "host/base/host_pass.h"
#include "platform/serial_line.h"

// Reads from the line until `count` bytes came or nothing more arrives.
inline std::string ReceiveAll(SerialLine& line, size_t count) {
  std::string got;
  for (int tries = 0; tries < 200 && got.size() < count; ++tries) {
    NextHostPass();
    uint8_t buf[16];
    size_t n = line.Receive(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    if (n == 0) usleep(1000);
  }
  return got;
}
