// A line read and written with non-blocking calls, whose system says when
// it may go on (poll on a tty or a socket, a Winsock event): the tty and
// TCP lines.
//
// Reading: Receive hands over what the last read brought and reads again
// once that is all taken: at once while a stream flows (the last read
// brought kStreamReadBytes or more), otherwise not before the next host
// pass, so the millions of interrupt points of a busy program cost no
// system call. Before a halt the line reads only where a stream flows: a
// read that found nothing, or only a reply, is not repeated, the wait
// answers that; unless the UART asked nothing since the last wait (the
// program is behind, so nothing else reads what woke the machine). Bytes
// it holds at a halt wait for room in the UART: a line whose sender waits
// by itself (a socket, a pty) then waits for no input, since that would
// spin; a line that reads ahead (a tty) reads on into its buffer and waits
// for more while the buffer has room, or, where the sender cannot be held
// back (a serial port), always, dropping and counting what finds the
// buffer full.
//
// Writing: the UART hands over one FIFO burst (16 bytes) at a time; the
// bursts are gathered and written together at the halt, or once the host
// pass in which the first of them came is over (or when kGatherBytes are
// gathered), since a write per burst costs a system call every 16 bytes
// and, on a socket, a packet. At close what was gathered still goes out, as
// a UART finishes its FIFO; what was gathered for a lost device is gone
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/lines/host_line.h"

class PolledLine : public HostLine {
 public:
  static constexpr size_t kStreamReadBytes = 256;
  static constexpr size_t kGatherBytes = 4096;

  size_t Receive(uint8_t* buffer, size_t room) override;

 protected:
  // `bound`: what the receive buffer holds at most; more than a read's
  // size only for a line that reads ahead while the program is behind.
  PolledLine(std::function<int64_t()> now_ms, size_t read_size, size_t bound, bool read_ahead);

  // What a system's line supplies:
  // whether the device is there to be read and written (open, connected);
  virtual bool Usable() const = 0;
  // the turn of a line that is not usable to come back (reopen,
  // reconnect), at most once a host pass from Receive;
  virtual void Recover() = 0;
  // a read into `into`, 0 when nothing is there now; a line that finds
  // itself lost says so (HostLine's notices) and returns 0;
  virtual size_t ReadSome(uint8_t* into, size_t room) = 0;
  // a write, how many bytes it took (0 when none now); a line that finds
  // itself lost says so and returns 0;
  virtual size_t WriteSome(const uint8_t* data, size_t count) = 0;
  // a wait of at most `ms` for room to write;
  virtual void WaitToWrite(int ms) = 0;
  // what comes first at every Receive (the tty ends a DTR or RTS pulse
  // whose time has come).
  virtual void BeforeReceive() {}
  // whether the sender waits when the device's own buffer is full (a pty,
  // a socket); a line that reads ahead drops what a full buffer cannot
  // take only where it does not (a serial port).
  virtual bool SenderWaits() const { return true; }

  // Takes the UART's bytes of a usable line: how many it took.
  size_t Gather(const uint8_t* data, size_t count);
  // Writes what was gathered, as much as the device takes now.
  void FlushOut();
  // At close or before a BREAK: what was gathered goes out; a line that
  // takes nothing for half a second gets no more time.
  void DrainOut();
  bool Gathered() const { return tx_len_ > 0; }

  // A new device or connection: read it at once; nothing gathered for the
  // last one goes to it.
  void Fresh();
  // Something came that the system did not wake us for: read before the
  // wait.
  void ReadAgain() { read_again_ = true; }

  enum class Input { kBuffered, kWait, kLost };
  // The common part of a usable line's wait: what was gathered goes out,
  // then kWait when the line must wait for input, kBuffered when it holds
  // bytes (the machine wakes at once for bytes that just came), kLost when
  // the line went (its retry time then in `waits`). `*output`: whether it
  // waits for room to write.
  Input PrepareWait(WaitSet& waits, bool* output);

 private:
  void Refill();
  // Reads on while the program is behind, until a read finds little.
  void ReadAhead();

  bool read_ahead_;
  bool asked_since_wait_ = true;  // the UART asked for bytes since the last wait

  bool read_again_ = true;  // the last read looked like part of a stream
  uint64_t read_pass_ = ~0ull;
  uint8_t tx_[kGatherBytes];
  size_t tx_len_ = 0;
  uint64_t gathered_pass_ = 0;  // the host pass the gathered bytes wait from
  bool want_write_ = false;     // the device took not all of them
};
