// A COM port's line on a raw TCP connection: a serial device server, or the
// simulator started with --tcp. Raw bytes both ways, Nagle off so a typed
// key leaves at once. The far end sets its own framing; the line starts at
// 57600 8N1 like the built-in ones and ignores framing and modem changes.
// What the program sends is gathered and read as on a tty (PolledLine): a
// block leaves in one send() at the halt, and after a read that found
// nothing the halt waits for the socket without reading it again. The same
// on both systems: their sockets differ only in TcpSocket.
//
// A closed connection is lost as every host line is (HostLine): the line
// reconnects in the background once a second, to the address found at
// start-up, without blocking the program. A protocol spoken over the
// connection (the RFC 2217 line) follows it by connection() and
// lost_reason().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/lines/polled_line.h"
#include "host/lines/tcp_socket.h"

class TcpLine : public PolledLine {
 public:
  // Connects (waiting at most a few seconds); nullptr and a message for the
  // user in *error when it cannot. `scheme` names the line in messages
  // ("tcp:HOST:PORT"); lines that speak a protocol over the connection
  // pass their own.
  static std::unique_ptr<TcpLine> Open(const std::string& host, uint16_t port,
                                       std::function<int64_t()> now_ms, std::string* error,
                                       const std::string& scheme = "tcp");

  ~TcpLine() override;

  size_t Transmit(const uint8_t* data, size_t count) override;
  void AddWaits(WaitSet& waits) override;
  bool SendBreak(std::string* why) override;
  bool DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) override;

  // Sends what was gathered now, not at the halt (a protocol's own words
  // over the connection).
  void SendGathered() { FlushOut(); }

  // Counts the connections made, so a user of the line sees a new one.
  uint32_t connection() const { return connection_; }
  // Why the connection is gone ("closed by the far end"); empty while up.
  const std::string& lost_reason() const { return lost_reason_; }
  // "tcp:HOST:PORT", with the scheme the line was opened with.
  std::string name() const;
  // Ends the connection for `why` (a protocol spoken over it found the
  // server breaking a bound): lost with that reason, and reconnected as
  // after any loss. What it sent and was not taken yet goes with it.
  void Disconnect(const std::string& why) {
    Lost(why);
    ClearBuffer();
  }

 protected:
  bool Usable() const override { return socket_.open() && !connecting_; }
  void Recover() override;
  size_t ReadSome(uint8_t* into, size_t room) override;
  size_t WriteSome(const uint8_t* data, size_t count) override;
  void WaitToWrite(int ms) override { socket_.WaitToWrite(ms); }

 private:
  TcpLine(std::string scheme, std::string host, uint16_t port, std::function<int64_t()> now_ms);
  void Lost(const std::string& why);
  void StartReconnect();
  void FinishReconnect();

  std::string scheme_;
  std::string host_;
  uint16_t port_;
  uint32_t connection_ = 1;
  TcpSocket socket_;
  TcpSocket::Address address_;
  bool connecting_ = false;
  std::string lost_reason_;
};
