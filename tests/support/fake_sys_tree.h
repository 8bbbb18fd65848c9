// A fake /sys, /dev and /proc under a temporary folder, as the kernel lays
// them out for: an FTDI USB adapter (ttyUSB0, with a /dev/serial/by-id name,
// held open by "picocom", pid 4242), an Arduino on cdc_acm (ttyACM0, open
// to its group only), the PC's fitted UARTs ttyS0, ttyS2 and ttyS10 behind
// the generic serial port layer, an empty UART port ttyS1 (type 0) and the
// virtual console tty0. Port discovery runs against it with ZOVUR_ROOT.
// The adapter's strings and its holder's name may be given (anyone can
// name a process, and a USB device says what it likes).
#pragma once

#include <string>

#include "tests/support/tmux_session.h"

namespace e2e {

struct FakeAdapterStrings {
  std::string manufacturer = "FTDI";
  std::string product = "FT232R USB UART";
  std::string serial = "A50285BI";
  std::string holder = "picocom";  // the name of the process that has it open
};

class FakeSysTree {
 public:
  explicit FakeSysTree(const FakeAdapterStrings& adapter = {});
  std::string root() const { return dir_.path().string(); }
  // The group of the device nodes (the test's own).
  std::string group() const;

  // Plugs in another FTDI-style USB adapter as tty `name` on USB port
  // `usb_port` ("1-4"), with the ids and serial number given (none when
  // empty); its /dev node is a link to `node` (a pty slave, so that it can be
  // opened as a tty), or a stand-in file when `node` is empty.
  void PlugUsbAdapter(const std::string& name, const std::string& usb_port, const std::string& vid,
                      const std::string& pid, const std::string& serial, const std::string& node = "");
  // Takes it away again, sysfs and /dev alike, as the kernel does.
  void Unplug(const std::string& name, const std::string& usb_port);

 private:
  TempDir dir_;
};

}  // namespace e2e
