// A COM port's line on a host tty: a serial port, a USB adapter or a pty.
//
// The tty is opened raw, without becoming the controlling terminal, and
// exclusively: TIOCEXCL keeps other openers out and an advisory flock keeps
// out the terminal programs that use one (TIOCEXCL does not stop root). At
// power-on the UART takes over the framing the tty had; afterwards every
// framing and DTR/RTS change of the UART is applied to the tty. The serial
// driver is asked for low latency where it has the flag, since stop-and-
// wait downloads through USB adapters are bound by the adapter's latency.
// Everything found at open is put back at close.
//
// A tty that goes away (adapter unplugged: EIO or hang-up) is lost as
// every host line is (HostLine): the line tries to reopen the path once a
// second, applying the UART's settings again when it is back. A pty named
// by its own /dev/pts/N is not reopened: its number goes to the next pty
// made, which is some other program's terminal. Reading follows the rule
// of the polled lines (PolledLine), reading ahead: while the program falls
// behind, the tty is read on into the line's buffer, up to 1 MiB, since a
// serial port has no flow control to hold its sender back and the kernel's
// buffer is small. At the bound a pty is read no further (its far end then
// waits, as a program writing to a terminal does); a serial port is read
// on, and what finds the buffer full is dropped and counted (Dropped()), so
// the loss is marked where it happened instead of vanishing in the kernel.
// A line named by what stands behind it (usb:SERIAL) looks for it again at
// each try, so an adapter replugged under another device name is found
// there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "host/lines/modem_control.h"
#include "host/lines/polled_line.h"
#include "host/lines/posix/termios_mapping.h"
#include "host/lines/posix/tty_ioctl.h"
#include "host/lines/rs485_mode.h"
#include "host/lines/usb_identity.h"

class TtyLine : public PolledLine {
 public:
  // nullptr and a message for the user in *error when the tty cannot be
  // used.
  // `rs485`: the driver's RS-485 mode to set (a driver that has none
  // refuses, and the line does not open).
  static std::unique_ptr<TtyLine> Open(const std::string& path,
                                       std::function<int64_t()> now_ms, std::string* error,
                                       const std::optional<Rs485Mode>& rs485 = std::nullopt);
  // Where the device is now, and the name to show for it; empty and *why
  // when it is not there.
  using Locator = std::function<std::optional<DeviceLocation>(std::string* why)>;
  static std::unique_ptr<TtyLine> Open(Locator locate, std::function<int64_t()> now_ms,
                                       std::string* error,
                                       const std::optional<Rs485Mode>& rs485 = std::nullopt);
  ~TtyLine() override;

  size_t Transmit(const uint8_t* data, size_t count) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override;
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override;
  bool SendBreak(std::string* why) override;
  std::optional<LineFraming> InitialFraming() override { return initial_; }
  void AddWaits(WaitSet& waits) override;
  // A located line names the device it found; bytes dropped are told too.
  std::string Notice() const override;

  int fd() const { return fd_; }
  // Whether the far end waits when the kernel's buffer is full (a pty); a
  // serial port's sender does not, so what overflows is dropped and counted.
  bool sender_waits() const { return sender_waits_; }
  void set_sender_waits(bool waits) { sender_waits_ = waits; }
  const std::string& path() const { return path_; }
  bool low_latency() const { return low_latency_set_; }

 protected:
  bool Usable() const override { return fd_ >= 0; }
  void Recover() override { TryReopen(); }
  size_t ReadSome(uint8_t* into, size_t room) override;
  size_t WriteSome(const uint8_t* data, size_t count) override;
  void WaitToWrite(int ms) override;
  void BeforeReceive() override;
  bool SenderWaits() const override { return sender_waits_; }

 private:
  TtyLine(std::string path, std::function<int64_t()> now_ms);
  // Looks for a located line's device; false when it is not there.
  bool Locate(std::string* why);
  // 0 or an errno value; *message says it for the user.
  int OpenDevice(std::string* message);
  void CloseDevice(bool restore);
  void Lost(int err);
  void TryReopen();
  // Ends a pulse of DTR or RTS whose time has come.
  void EndPulse();

  std::string path_;
  std::string name_;  // for messages: the path, or what a locator found
  Locator locate_;
  int fd_ = -1;
  TtyFlags original_{};          // as found at open, put back at close
  bool low_latency_set_ = false;  // we set it, so we clear it at close
  std::optional<Rs485Mode> rs485_;
  bool rs485_set_ = false;  // we set it, so we put rs485_saved_ back at close
  TtyRs485 rs485_saved_{};
  std::optional<LineFraming> initial_;
  std::optional<LineFraming> framing_;  // last applied by the UART
  ModemControl modem_;


  bool never_returns_ = false;  // a pty by its own name: gone once lost
  bool sender_waits_ = true;
};

// The user's message for a tty that cannot be opened: what is wrong and what
// to do (for permission denied, the group that gives access).
std::string TtyOpenError(const std::string& path, int err, gid_t device_group);
