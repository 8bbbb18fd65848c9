/*
 * Stands between a caller and its line, passing calls on while it counts bytes and works out when
 * the wire falls quiet. Transmit adds the sending time of the bytes taken to an estimate based on
 * the last framing seen; Receive notes the arrival time, and QuietSinceMs gives the later of the
 * two.
 */
#include "batch/wire_watch.h"

#include <algorithm>

namespace {

// Start bit, data bits, parity, stop bits.
int BitsPerCharacter(const LineFraming& f) {
  return 1 + f.data_bits + (f.parity == Parity::kNone ? 0 : 1) + f.stop_bits;
}

}  // namespace

WireWatch::WireWatch(SerialLine& line, std::function<int64_t()> now_ms)
    : line_(line), now_ms_(std::move(now_ms)) {
  last_received_ms_ = now_ms_();
  wire_busy_until_ms_ = static_cast<double>(last_received_ms_);
}

int64_t WireWatch::QuietSinceMs() const {
  return std::max(last_received_ms_, static_cast<int64_t>(wire_busy_until_ms_));
}

size_t WireWatch::Transmit(const uint8_t* data, size_t count) {
  const size_t taken = line_.Transmit(data, count);
  if (taken > 0) {
    sent_ += taken;
    const double baud = framing_.Baud() ? framing_.Baud() : 115200.0;
    const double now = static_cast<double>(now_ms_());
    // Bytes queue behind those still going out. At 9600 baud with 10 bits a character, 96 bytes
    // add 100 ms.
    wire_busy_until_ms_ = std::max(wire_busy_until_ms_, now) +
                          static_cast<double>(taken) * BitsPerCharacter(framing_) * 1000.0 / baud;
  }
  return taken;
}

size_t WireWatch::Receive(uint8_t* buffer, size_t room) {
  const size_t got = line_.Receive(buffer, room);
  if (got > 0) {
    received_ += got;
    last_received_ms_ = now_ms_();
  }
  return got;
}

void WireWatch::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  line_.ApplyFraming(framing);
}

std::optional<LineFraming> WireWatch::InitialFraming() {
  auto initial = line_.InitialFraming();
  framing_ = initial.value_or(LineFraming{});
  return initial;
}
