// A COM port's line on a raw TCP connection through Winsock: a serial device
// server, or the simulator started with --tcp. Raw bytes both ways, Nagle
// off so a typed key leaves at once; the far end sets its own framing, and
// the line starts at 57600 8N1 like the built-in ones.
//
// The socket's network events set an event object, which a halted machine
// waits on. A closed connection makes the line quiet; Problem() says so and
// the line reconnects in the background once a second, without blocking
// the program.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/lines/tcp_connection.h"

class WinsockLine : public TcpConnection {
 public:
  // Connects (waiting at most a few seconds); nullptr and a message for the
  // user in *error when it cannot. `scheme` names the line in messages
  // ("tcp"; lines that speak a protocol over the connection pass their own).
  static std::unique_ptr<WinsockLine> Open(const std::string& host, uint16_t port,
                                           std::function<int64_t()> now_ms, std::string* error,
                                           const std::string& scheme = "tcp");
  ~WinsockLine() override;

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void AddWaits(WaitSet& waits) override;
  std::string Problem() const override { return problem_; }
  uint32_t connection() const override { return connection_; }
  const std::string& lost_reason() const override { return lost_reason_; }
  std::string name() const override;

 private:
  WinsockLine(std::string scheme, std::string host, uint16_t port, std::function<int64_t()> now_ms);
  void Watch();
  void Lost(const std::string& why);
  void StartReconnect();
  void FinishReconnect();
  void Refill();

  std::string scheme_;
  std::string host_;
  uint16_t port_;
  uint32_t connection_ = 1;
  std::string lost_reason_;
  std::function<int64_t()> now_ms_;
  sockaddr_storage address_{};
  int address_len_ = 0;
  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_ = WSA_INVALID_EVENT;
  bool connecting_ = false;
  uint8_t rx_[16384];
  size_t rx_len_ = 0, rx_pos_ = 0;
  bool last_read_got_data_ = true;
  uint64_t read_pass_ = ~0ull;
  bool want_write_ = false;
  std::string problem_;
  int64_t retry_at_ms_ = 0;
};

// Winsock started once for the process; false and a message when it cannot.
bool StartWinsock(std::string* error);
