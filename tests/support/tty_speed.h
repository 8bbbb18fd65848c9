// A tty's speed as the kernel holds it (TCGETS2): exact for any rate, where
// the classic termios shows only BOTHER for a rate without a B-constant.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

struct TtySpeed {
  bool ok = false;
  bool bother = false;    // the CBAUD field says "other rate"
  uint32_t ospeed = 0;    // baud
  bool two_stop_bits = false;
};

// Opens `path` without taking it over and reads its settings.
TtySpeed ReadTtySpeed(const std::string& path);

}  // namespace e2e
