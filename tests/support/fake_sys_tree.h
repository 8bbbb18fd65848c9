// A fake /sys, /dev and /proc under a temporary folder, as the kernel lays
// them out for: an FTDI USB adapter (ttyUSB0, with a /dev/serial/by-id name,
// held open by "picocom", pid 4242), an Arduino on cdc_acm (ttyACM0, open
// to its group only), the PC's fitted UARTs ttyS0, ttyS2 and ttyS10 behind
// the generic serial port layer, an empty UART port ttyS1 (type 0) and the
// virtual console tty0. Port discovery runs against it with ZOVUR_ROOT.
#pragma once

#include <string>

#include "tests/support/tmux_session.h"

namespace e2e {

class FakeSysTree {
 public:
  FakeSysTree();
  std::string root() const { return dir_.path().string(); }
  // The group of the device nodes (the test's own).
  std::string group() const;

 private:
  TempDir dir_;
};

}  // namespace e2e
