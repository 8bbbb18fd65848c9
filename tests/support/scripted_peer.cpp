/*
 * Carries bytes between a test and the virtual UART: Send queues bytes that Receive later hands
 * over in order, while Transmit records what the PC sent and lets the responder answer through
 * that same queue. Framing and modem lines are just stored for the test to read.
 */
#include "tests/support/test_machine.h"

void ScriptedPeer::Send(std::string_view bytes) {
  for (char c : bytes) to_pc_.push_back(static_cast<uint8_t>(c));
}

void ScriptedPeer::Send(const std::vector<uint8_t>& bytes) {
  to_pc_.insert(to_pc_.end(), bytes.begin(), bytes.end());
}

void ScriptedPeer::OnByte(std::function<void(uint8_t byte, ScriptedPeer& peer)> responder) {
  responder_ = std::move(responder);
}

size_t ScriptedPeer::Transmit(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    sent_.push_back(data[i]);
    if (clock_) sent_ms_.push_back(clock_());
    // Runs after the byte is recorded, so the responder already finds it in Sent().
    if (responder_) responder_(data[i], *this);
  }
  return count;
}

size_t ScriptedPeer::Receive(uint8_t* buffer, size_t room) {
  size_t n = 0;
  while (n < room && !to_pc_.empty()) {
    buffer[n++] = to_pc_.front();
    to_pc_.pop_front();
  }
  return n;
}

void ScriptedPeer::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  ++framing_changes_;
}

void ScriptedPeer::SetModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}
