// A COM port's line on a Windows serial port or USB adapter (COM5,
// \\.\COM12).
//
// The port is opened exclusively (as Windows opens COM ports), with
// overlapped I/O. Reads return what has arrived; when nothing has, a halted
// machine waits on the port's next received byte (WaitCommEvent), or on the
// read itself where the driver holds an empty read back until a byte comes.
// Bursts from the UART are gathered and written while the previous write is
// on its way. At power-on the UART takes over the port's
// framing; afterwards every framing change (SetCommState) and DTR/RTS change
// (EscapeCommFunction) of the UART goes to the port. Everything found at
// open is put back at close. A port cannot hold its sender back without
// flow control, so the driver is asked for an input queue of 1 MiB
// (SetupComm) to keep what comes while the program is behind.
//
// A port that goes away (adapter unplugged) is lost as every host line is
// (HostLine): the line tries to reopen the port once a second, applying
// the UART's settings again when it is back.
// A line named by what stands behind it (usb:SERIAL) looks for it again at
// each try, so an adapter that comes back under another COM number is found
// there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/lines/host_line.h"
#include "host/lines/modem_control.h"
#include "host/lines/rs485_mode.h"
#include "host/lines/usb_identity.h"

class ComLine : public HostLine {
 public:
  // nullptr and a message for the user in *error when the port cannot be
  // used.
  // `rs485`: RS-485 mode, which Windows has as RTS on while sending (the
  // port's RTS toggle), without delays.
  static std::unique_ptr<ComLine> Open(const std::string& name, std::function<int64_t()> now_ms,
                                       std::string* error,
                                       const std::optional<Rs485Mode>& rs485 = std::nullopt);
  // Where the port is now, and the name to show for it; empty and *why
  // when it is not there.
  using Locator = std::function<std::optional<DeviceLocation>(std::string* why)>;
  static std::unique_ptr<ComLine> Open(Locator locate, std::function<int64_t()> now_ms,
                                       std::string* error,
                                       const std::optional<Rs485Mode>& rs485 = std::nullopt);
  ~ComLine() override;

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override;
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override;
  std::optional<LineFraming> InitialFraming() override { return initial_; }
  void AddWaits(WaitSet& waits) override;
  bool SendBreak(std::string* why) override;
  // A located line names the port it found.
  std::string Notice() const override { return locate_ ? shown_ : std::string(); }

 private:
  ComLine(std::string name, std::function<int64_t()> now_ms);
  // False and a message for a mode Windows cannot give.
  static bool TakeRs485(ComLine& line, const std::optional<Rs485Mode>& rs485, std::string* error);
  // Looks for a located line's port; false when it is not there.
  bool Locate(std::string* why);
  // The port for messages: its COM name, or what a locator found.
  const std::string& Shown() const { return locate_ ? shown_ : name_; }
  // 0 or a Win32 error; *message says it for the user.
  DWORD OpenDevice(std::string* message);
  void CloseDevice(bool restore);
  void Lost(DWORD error);
  void TryReopen();
  bool Refill();
  void StartRead();
  bool FinishRead();
  void StartWait();
  void StartWrite();
  void FinishWrite();
  void ServiceWrites();
  void ApplySettings();
  // DTR and RTS as modem_ has them; false when the port refuses them.
  bool ApplyModemLines();
  void EndPulse();

  std::string name_;
  std::wstring device_;
  Locator locate_;
  std::string shown_;  // what a locator found, for messages
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DCB original_{};
  COMMTIMEOUTS original_timeouts_{};
  std::optional<LineFraming> initial_;
  std::optional<LineFraming> framing_;  // last applied by the UART
  ModemControl modem_;
  bool rs485_ = false;  // RTS toggles with sending
  bool break_on_ = false;

  OVERLAPPED read_{};
  bool read_pending_ = false;
  uint64_t read_pass_ = ~0ull;  // host pass of the last empty read
  OVERLAPPED wait_{};           // WaitCommEvent for the next received byte
  DWORD wait_mask_ = 0;
  bool wait_pending_ = false;
  bool byte_waiting_ = false;   // one came while the wait was being set up

  OVERLAPPED write_{};
  bool write_pending_ = false;
  uint8_t out_[4096];  // on its way
  size_t out_len_ = 0;
  uint8_t staged_[4096];  // gathered for the next write
  size_t staged_len_ = 0;
};

// The device path a COM name opens: COM5 is \\.\COM5; a \\.\ path stays.
std::wstring ComDevicePath(const std::string& name);
// The user's message for a port that cannot be opened.
std::string ComOpenError(const std::string& name, DWORD error);
