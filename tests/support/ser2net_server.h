// Debian's ser2net as the serial device server of a test: one connection,
// Telnet with Com Port Control on 127.0.0.1, in front of a pty slave.
//
// ser2net runs in the foreground (-n; with -d it would ignore SIGTERM),
// without UUCP locks (-u), from a config written into a temporary folder.
// It opens the device for each connection with the config's settings and
// puts it back when the connection ends. Start() waits for it by retrying
// the connect and then until the probe's connection has let the device go;
// the destructor stops it by its PID. A missing ser2net is an error with
// a message, never a skip.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/tmux_session.h"

namespace e2e {

class Ser2net {
 public:
  // `settings` are the connector's, as ser2net writes them ("57600n81").
  explicit Ser2net(const PtyPair& device, std::string settings = "57600n81");
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Starts it and waits until it serves; false and Error() when it cannot.
  bool Start();
  const std::string& Error() const { return error_; }
  uint16_t port() const { return port_; }
  std::string Line() const { return "rfc2217:127.0.0.1:" + std::to_string(port_); }
  // What ser2net printed (its log), for failure messages.
  std::string Log() const;

 private:
  void Stop();

  const PtyPair& device_;
  std::string settings_;
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// The path of the ser2net binary, or empty when it is not installed.
std::string Ser2netBinary();

}  // namespace e2e
