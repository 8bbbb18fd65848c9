// The line behind one emulated UART: what the device sends and receives, and
// the framing it asks for. Implementations are host bridges (tty, TCP), the
// in-process simulator and the scripted peers of the test machine. A line
// knows nothing of UART registers; a UART knows nothing of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// How long a BREAK holds a line at space.
inline constexpr int kBreakMs = 250;

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// The modem control outputs a user may drive by hand (reset or boot mode is
// often wired to one of them).
enum class ModemLine : uint8_t { kDtr, kRts };
inline const char* ModemLineName(ModemLine line) { return line == ModemLine::kDtr ? "DTR" : "RTS"; }

// What the UART's divisor latch and LCR say, decoded.
struct LineFraming {
  uint16_t divisor = 2;      // 115200 / divisor baud; 0 reads as "no clock"
  int data_bits = 8;         // 5..8
  Parity parity = Parity::kNone;
  int stop_bits = 1;         // 1 or 2 (1.5 for 5 data bits is reported as 2)
  bool break_on = false;     // LCR bit 6

  uint32_t Baud() const { return divisor ? 115200u / divisor : 0; }
  friend bool operator==(const LineFraming&, const LineFraming&) = default;
};

// Things a halted machine can wait on. Lines and hosts add to it.
struct WaitSet;

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Bytes the UART shifted out, in order. Returns how many the line took; the
  // rest stay in the UART's transmit FIFO and are offered again later.
  virtual size_t Transmit(const uint8_t* data, size_t count) = 0;
  // Copies up to `room` received bytes into `buffer`; 0 when none is there
  // now. A line never hands over more than the UART asked for.
  virtual size_t Receive(uint8_t* buffer, size_t room) = 0;

  // The UART's framing changed (divisor latch closed, LCR written).
  virtual void ApplyFraming(const LineFraming& /*framing*/) {}
  // The program wrote MCR: DTR and RTS as it says (at every write, as the
  // pins of a PC follow each write).
  virtual void SetModemLines(bool /*dtr*/, bool /*rts*/) {}
  // DTR or RTS by the host's own keys: to its other state, or with
  // `pulse_ms` > 0 to its other state for that long and then back. The
  // program's next MCR write sets both again. *on is the state it is in now.
  // False when the line has no modem lines; *why then says so for the user.
  virtual bool DriveModemLine(ModemLine /*which*/, int /*pulse_ms*/, bool* /*on*/, std::string* why) {
    *why = "this line has no modem lines (DTR, RTS)";
    return false;
  }
  // Framing the UART takes over at power-on; none means 57600 8N1.
  virtual std::optional<LineFraming> InitialFraming() { return std::nullopt; }

  // Host integration: add what a halted machine must wait for to deliver this
  // line's next bytes (file descriptors, a pacing deadline).
  virtual void AddWaits(WaitSet& /*waits*/) {}
  // Empty while the line works; otherwise why it is lost ("unplugged", ...).
  virtual std::string Problem() const { return {}; }
  // Holds the line at space for kBreakMs (a BREAK), after what was sent
  // before. False when the line cannot; *why then says so for the user.
  virtual bool SendBreak(std::string* why) {
    *why = "this line cannot send a BREAK";
    return false;
  }
  // Something the user should know about a line that works (it cannot carry
  // the port settings, ...); empty when there is nothing to say.
  virtual std::string Notice() const { return {}; }
  // Received bytes the line had to throw away because the program did not
  // take them in time and the device cannot be held back. The count rises
  // in the Receive that handed over the last bytes before the gap, so a
  // watcher that looks after each Receive marks the place they are missing.
  virtual uint64_t Dropped() const { return 0; }
};
