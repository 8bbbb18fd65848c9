/*
 * Forwards calls to the line behind the port and notes on the way the byte counts, the framing and
 * two times: when a byte last came in, and when the sent bytes will have left the wire.
 * QuietSinceMs gives the later of the two. Transmit reckons sending time from the framing that
 * InitialFraming and ApplyFraming store.
 */
#include "script/script_line.h"

#include <algorithm>

namespace {

// Start bit, data bits, parity, stop bits.
int BitsPerCharacter(const LineFraming& f) {
  // 8N1 gives 1 + 8 + 0 + 1 = 10.
  return 1 + f.data_bits + (f.parity == Parity::kNone ? 0 : 1) + f.stop_bits;
}

}  // namespace

ScriptLine::ScriptLine(SerialLine* line, std::function<int64_t()> now_ms)
    : line_(line), now_ms_(std::move(now_ms)) {
  // Quiet is counted from construction, not from time zero.
  last_received_ms_ = now_ms_();
  wire_busy_until_ms_ = static_cast<double>(last_received_ms_);
}

int64_t ScriptLine::QuietSinceMs() const {
  // Lies in the future while sent bytes are still going out.
  return std::max(last_received_ms_, static_cast<int64_t>(wire_busy_until_ms_));
}

size_t ScriptLine::Transmit(const uint8_t* data, size_t count) {
  // No line: the UART sends into nothing, as without the tap.
  const size_t taken = line_ ? line_->Transmit(data, count) : count;
  if (taken > 0) {
    sent_ += taken;
    const double baud = framing_.Baud() ? framing_.Baud() : 115200.0;
    const double now = static_cast<double>(now_ms_());
    // New bytes queue behind those still going out: 96 bytes of 8N1 at 9600 baud take 100 ms, so
    // with 40 ms left the wire is busy for 140.
    wire_busy_until_ms_ = std::max(wire_busy_until_ms_, now) +
                          static_cast<double>(taken) * BitsPerCharacter(framing_) * 1000.0 / baud;
  }
  return taken;
}

size_t ScriptLine::Receive(uint8_t* buffer, size_t room) {
  const size_t got = line_ ? line_->Receive(buffer, room) : 0;
  if (got > 0) {
    received_ += got;
    last_received_ms_ = now_ms_();
    if (sink_) sink_(buffer, got);
  }
  return got;
}

void ScriptLine::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  if (line_) line_->ApplyFraming(framing);
}

void ScriptLine::SetModemLines(bool dtr, bool rts) {
  if (line_) line_->SetModemLines(dtr, rts);
}

std::optional<LineFraming> ScriptLine::InitialFraming() {
  auto initial = line_ ? line_->InitialFraming() : std::nullopt;
  framing_ = initial.value_or(LineFraming{});
  return initial;
}

void ScriptLine::AddWaits(WaitSet& waits) {
  if (line_) line_->AddWaits(waits);
}

std::string ScriptLine::Problem() const { return line_ ? line_->Problem() : std::string(); }

bool ScriptLine::SendBreak(std::string* why) {
  if (line_ == nullptr) {
    *why = "no line stands behind the port";
    return false;
  }
  return line_->SendBreak(why);
}

bool ScriptLine::DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) {
  if (line_ == nullptr) {
    *why = "no line stands behind the port";
    return false;
  }
  return line_->DriveModemLine(which, pulse_ms, on, why);
}

std::string ScriptLine::Notice() const { return line_ ? line_->Notice() : std::string(); }
