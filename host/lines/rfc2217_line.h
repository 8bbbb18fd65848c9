// A COM port's line on a serial device server that speaks Telnet with the
// Com Port Control option: the UART's settings reach the server's port.
//
// The connection itself (connect, loss, reconnect once a second, and
// gathering the program's data for its halt) is the TCP line's; this
// line speaks Telnet over it (TelnetCodec) and sends the
// UART's rate, word length, parity, stop bits and DTR/RTS as Com Port
// Control commands: all of them at every connection (57600 8N1 until the
// UART is set), then each change as it happens. Nothing waits for an
// answer: some servers never answer some commands; answers and the
// server's notifications are read and dropped. A BREAK is the control
// codes for break on and, kBreakMs later, off, timed without blocking; so is
// a pulse of DTR or RTS by the host's keys.
//
// A server that refuses the option leaves a plain Telnet line and a notice.
// A server that turns a connection down ("Port already in use") says so as
// text before it closes: bytes that arrive before the server has answered a
// command are held back (at most kHoldMs), so that such text can name the
// loss in the lost-line notice. They are the device's own as likely (its
// greeting on a server that refuses the option or closes soon), so they go
// on to the screen and the log all the same, nothing of them dropped.
//
// Every queue is bounded: data from the server (what one pull decodes),
// data and answers for it (kOutLimit, kAnswerLimit), a subnegotiation
// (TelnetCodec). A server that breaks a bound (never reads its answers, or
// sends a subnegotiation without end) is disconnected with the reason in
// the notice, and the line reconnects as after any loss. Everything the
// connection holds is decoded before the machine sleeps, so a burst of
// commands never leaves the data behind it waiting for a key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/lines/modem_control.h"
#include "host/lines/tcp_line.h"
#include "host/lines/telnet_codec.h"
#include "platform/serial_line.h"

class Rfc2217Line : public SerialLine {
 public:
  static constexpr int64_t kHoldMs = 1000;

  // Speaks Telnet and Com Port Control over `tcp`, a TCP line opened with
  // the scheme "rfc2217"; nullptr when `tcp` is.
  static std::unique_ptr<Rfc2217Line> Over(std::unique_ptr<TcpLine> tcp,
                                           std::function<int64_t()> now_ms);
  ~Rfc2217Line() override;

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override;
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override;
  void AddWaits(WaitSet& waits) override;
  bool SendBreak(std::string* why) override;
  std::string Problem() const override { return problem_; }
  std::string Notice() const override;

 private:
  Rfc2217Line(std::unique_ptr<TcpLine> tcp, std::function<int64_t()> now_ms);
  // Follows the connection after every call into it: a new connection
  // starts Telnet and sends the settings; a lost one keeps its last words.
  void Track();
  void StartConnection();
  void ConnectionLost();
  // Reads and decodes until the UART has something new, the connection has
  // nothing more, or kDrainBytes were read; true when it stopped at that
  // bound (more may wait).
  bool Pull();
  // Disconnects a server that broke a bound; true when it did.
  bool BrokeBound();
  // Hands what waits in out_ to the TCP line, which gathers it with the
  // program's data for the halt.
  void HandOver();
  // The same, sent now: the line's own words (Telnet answers, the port's
  // settings, BREAK and DTR/RTS) do not wait for the program's halt; what
  // was gathered before them goes first.
  void Flush();
  // Whether held bytes may go to the UART now.
  bool Released();
  // Ends a BREAK whose time is up.
  void EndBreak(bool now);
  // Ends a pulse of DTR or RTS whose time is up.
  void EndPulse();
  // Tells the server the modem lines that differ from what it was told.
  void SendModemLines();

  std::unique_ptr<TcpLine> tcp_;
  std::function<int64_t()> now_ms_;
  TelnetCodec codec_;
  uint32_t connection_ = 0;
  bool up_ = false;

  LineFraming framing_;                // the UART's, as last applied
  std::optional<LineFraming> sent_;    // what the server was told on this connection
  ModemControl modem_;
  std::optional<bool> told_dtr_, told_rts_;  // what the server was told on this connection

  TelnetCodec::Bytes out_;  // encoded, not yet taken by the socket
  size_t out_pos_ = 0;
  TelnetCodec::Bytes data_;  // decoded, not yet taken by the UART
  size_t data_pos_ = 0;
  size_t held_from_ = 0;     // bytes from here on are held while holding_
  bool holding_ = false;
  bool more_ = false;          // the last pull stopped at kDrainBytes
  bool disconnected_ = false;  // by us, for a broken bound
  int64_t hold_until_ms_ = 0;
  int64_t break_until_ms_ = -1;  // a BREAK is on until then; -1 none
  std::string problem_;
  uint8_t raw_[4096];
};

// Text a server sent before it closed, fit for one line of a notice:
// printable characters, runs of white space and control bytes as one space,
// at most 60 characters.
std::string FarewellText(const uint8_t* data, size_t count);
