// A line read with non-blocking reads, whose system says when there is more
// to read (poll on a tty or a socket, a Winsock event): the tty and TCP
// lines.
//
// Receive hands over what the last read brought and reads again once that
// is all taken: at once while a stream flows (the last read brought at
// least the rule's stream_bytes), otherwise not before the next host pass,
// so the millions of interrupt points of a busy program cost no system
// call. Before a halt the line reads once more where a stream flows (or
// always, where the rule says so); it waits for input only with nothing
// buffered: bytes it holds wait for room in the UART, and waiting for more
// would spin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/lines/host_line.h"

class PolledLine : public HostLine {
 public:
  struct ReadRule {
    size_t stream_bytes;     // a read this long is taken for a stream that goes on
    bool read_before_wait;   // read at every wait, not only while a stream flows
  };

  size_t Receive(uint8_t* buffer, size_t room) override;

 protected:
  PolledLine(std::function<int64_t()> now_ms, size_t buffer_size, ReadRule rule);

  // What a system's line supplies:
  // whether the device is there to be read (open, connected);
  virtual bool Usable() const = 0;
  // the turn of a line that is not usable to come back (reopen,
  // reconnect), at most once a host pass from Receive;
  virtual void Recover() = 0;
  // a read into `into`, 0 when nothing is there now; a line that finds
  // itself lost says so (HostLine's notices) and returns 0;
  virtual size_t ReadSome(uint8_t* into, size_t room) = 0;
  // what comes before Receive looks at its buffer (the tty sends what it
  // gathered in an earlier pass).
  virtual void BeforeReceive() {}

  // A new device or connection: read it at once.
  void Fresh() { read_again_ = true; }

  enum class Input { kBuffered, kWait, kLost };
  // Receive's part of a wait: kWait when the line must wait for input;
  // kBuffered when it holds bytes (the machine wakes at once for bytes
  // that just came); kLost when the line went, its retry time then in
  // `waits`.
  Input PrepareInputWait(WaitSet& waits);

 private:
  void Refill();

  ReadRule rule_;
  bool read_again_ = true;  // the last read looked like part of a stream
  uint64_t read_pass_ = ~0ull;
};
