// Telnet as the client of a serial device server sees it: the byte stream
// between the two ends carries data plus the server's commands, and this
// codec separates them. It is pure (no I/O, no clock, bounded memory), so
// it is tested and fuzzed on its own; the line that owns the socket feeds
// it what arrived and sends what it asks to be sent.
//
// Options: we ask for BINARY and SUPPRESS-GO-AHEAD both ways and offer
// COM-PORT-OPTION (44) at the start of every connection; anything else the
// server proposes is refused. Answers follow the rule that keeps two ends
// from looping: reply only when an option's state changes. IAC is doubled
// in data both ways and inside subnegotiations. Where the server refused
// BINARY, that direction follows the NVT rule for CR: CR NUL stands for a
// lone CR. While BINARY is still being asked for, bytes pass as binary: the
// server takes them so once it has read our WILL, and a stray NUL would
// reach the device. Commands without a meaning for a serial line (NOP, GA, AYT,
// DM, ...) are dropped; subnegotiations are collected (at most
// kMaxSubnegotiation bytes kept, the rest dropped) and handed over whole.
// A subnegotiation that runs on past kSubnegotiationLimit bytes would
// swallow the data behind it for good: that is a fault (fault() says it),
// and the codec reads nothing more until the next Start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

}  // namespace telnet

class TelnetCodec {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr size_t kMaxSubnegotiation = 64;
  static constexpr size_t kSubnegotiationLimit = 4096;

  // What became of our COM-PORT-OPTION offer.
  enum class ComPort : uint8_t { kOffered, kAgreed, kRefused };

  // A fresh connection: state back to the start, our requests in *out.
  void Start(Bytes* out);
  // Bytes from the server: data appended to *data, answers to *out.
  void Decode(const uint8_t* in, size_t count, Bytes* data, Bytes* out);
  // Data for the server, IAC doubled (CR NUL for CR where BINARY was refused).
  void EncodeData(const uint8_t* in, size_t count, Bytes* out) const;
  // IAC SB COM-PORT-OPTION command value... IAC SE, IAC doubled in the value.
  static void EncodeComPort(uint8_t command, const uint8_t* value, size_t count, Bytes* out);

  ComPort com_port() const { return com_port_; }
  // COM-PORT-OPTION subnegotiations the server sent (answers, notifications).
  uint32_t com_port_messages() const { return com_port_messages_; }
  // The last subnegotiation the server sent (option first), as kept.
  const Bytes& last_subnegotiation() const { return sub_done_; }
  // Empty while the server keeps to the protocol; otherwise what it did
  // wrong, for the user ("sent a subnegotiation of more than 4096 bytes").
  const char* fault() const { return fault_; }
  // Whether a direction follows the NVT rules (BINARY refused).
  bool nvt_in() const { return him_[kBinarySlot] == State::kNo; }
  bool nvt_out() const { return us_[kBinarySlot] == State::kNo; }

 private:
  enum class State : uint8_t { kNo, kWantYes, kYes };
  enum class Parse : uint8_t { kData, kCr, kIac, kOption, kSub, kSubIac };
  // Options we track; everything else is always off.
  static constexpr int kBinarySlot = 0, kSgaSlot = 1, kComPortSlot = 2, kSlots = 3;
  static int Slot(uint8_t option);

  void Negotiate(uint8_t verb, uint8_t option, Bytes* out);
  void FinishSubnegotiation();

  State us_[kSlots] = {};   // options we perform (WILL/WONT from us)
  State him_[kSlots] = {};  // options the server performs (DO/DONT from us)
  ComPort com_port_ = ComPort::kOffered;
  uint32_t com_port_messages_ = 0;
  Parse parse_ = Parse::kData;
  uint8_t verb_ = 0;
  Bytes sub_;       // the subnegotiation being collected
  size_t sub_length_ = 0;  // its whole length, kept or not
  const char* fault_ = "";
  Bytes sub_done_;  // the last one finished
};
