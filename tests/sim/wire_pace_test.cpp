// The paced line driven as the virtual PC drives it: a 16-byte transmit FIFO
// refilled only when it has run dry, a clock that moves in whole
// milliseconds, and a program that answers at once. The wire must carry
// bytes back to back whenever the PC has them, and never faster than the
// baud rate allows.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "sim/wire_pacing.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/line_framing.h"

namespace simtest {
namespace {

constexpr uint8_t kAccepted = 0xAA;
constexpr size_t kFifoDepth = 16;

class WirePaceTest : public SimLineTest {
 protected:
  // The controller in its image state ignores bytes between chunks, so a
  // stream of them gets no answer, and each chunk gets one byte back.
  void OpenPaced(const LineFraming& framing) {
    SimOptions options;
    options.paced = true;
    options.image_mode = true;
    OpenController(options);
    line_->ApplyFraming(framing);
    char_ns_ = CharacterTimeNs(framing);
  }

  // Everything the PC does at one clock step: refill the FIFO when it ran
  // dry (the transmit interrupt), hand it to the line, take what came in,
  // and let the program answer, until nothing moves.
  void Step() {
    for (bool moved = true; moved;) {
      moved = false;
      if (fifo_.empty() && !queue_.empty()) {
        while (fifo_.size() < kFifoDepth && !queue_.empty()) {
          fifo_.push_back(queue_.front());
          queue_.pop_front();
        }
        moved = true;
      }
      if (!fifo_.empty()) {
        const Bytes offer(fifo_.begin(), fifo_.end());
        const size_t taken = line_->Transmit(offer.data(), offer.size());
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<long>(taken));
        sent_ += taken;
        moved = moved || taken > 0;
      }
      uint8_t in[kFifoDepth];
      const size_t got = line_->Receive(in, sizeof in);
      for (size_t i = 0; i < got; ++i) {
        if (on_byte_) on_byte_(in[i]);
      }
      moved = moved || got > 0;
    }
  }

  void Queue(const Bytes& bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }

  int64_t char_ns_ = 0;
  std::deque<uint8_t> queue_;  // the driver's transmit ring
  std::deque<uint8_t> fifo_;   // the UART's transmit FIFO
  size_t sent_ = 0;            // bytes the line has taken
  std::function<void(uint8_t)> on_byte_;
};

// One data byte per chunk: 4 bytes out, 1 back, so the turnaround weighs as
// much as it can.
Bytes TinyChunk(uint8_t value) { return {'S', 0, value, value}; }

const struct PaceCase {
  const char* name;
  LineFraming framing;
} kPaceCases[] = {
    {"115200 8N1", Framing(1, 8, Parity::kNone)},
    {"57600 8N1", Framing(2, 8, Parity::kNone)},
    {"9600 7E1", Framing(12, 7, Parity::kEven)},
};

TEST_F(WirePaceTest, SteadyStreamInFifoRefillsKeepsTheWireBusy) {
  for (const PaceCase& c : kPaceCases) {
    SCOPED_TRACE(c.name);
    OpenPaced(c.framing);
    queue_.clear();
    fifo_.clear();
    sent_ = 0;
    Queue(Bytes(20'000, 'x'));
    const int64_t start = now_ms_;
    for (; now_ms_ < start + 1000; ++now_ms_) Step();
    // Bytes taken by the last step are those that started by then and
    // those the line holds for the wire.
    const double wire_rate = 1e9 / static_cast<double>(char_ns_);
    const double elapsed_s = static_cast<double>(now_ms_ - 1 - start) / 1000.0;
    const double capacity = elapsed_s * wire_rate;
    EXPECT_GE(static_cast<double>(sent_), 0.99 * capacity + kWireBufferChars);
    EXPECT_LE(static_cast<double>(sent_), capacity + kWireBufferChars + 1) << "never faster than the wire";
  }
}

TEST_F(WirePaceTest, StopAndWaitTurnaroundCostsNoClockStep) {
  constexpr int kRounds = 200;
  for (const PaceCase& c : kPaceCases) {
    SCOPED_TRACE(c.name);
    OpenPaced(c.framing);
    queue_.clear();
    fifo_.clear();
    int accepted = 0;
    on_byte_ = [&](uint8_t byte) {
      ASSERT_EQ(byte, kAccepted);
      if (++accepted < kRounds) Queue(TinyChunk(static_cast<uint8_t>(accepted)));
    };
    Queue(TinyChunk(0));
    const int64_t start = now_ms_;
    while (accepted < kRounds && now_ms_ < start + 10'000) {
      Step();
      if (accepted < kRounds) ++now_ms_;
    }
    ASSERT_EQ(accepted, kRounds);
    // The last answer was due within the step that saw it.
    const double wire_ms = kRounds * 5 * static_cast<double>(char_ns_) / 1e6;
    const double elapsed_ms = static_cast<double>(now_ms_ - start);
    EXPECT_LE(elapsed_ms, 1.01 * wire_ms + 1);
    EXPECT_GE(elapsed_ms, wire_ms) << "never faster than the wire";
  }
}

TEST_F(WirePaceTest, OnlyAnAnswerInTheSameStepStartsWhenTheReplyCameIn) {
  // 9600 8N1: 1.0417 ms a character. The first chunk leaves at 1000 ms and
  // its answer is in at 1005.21 ms, seen at 1006 ms. The second chunk's
  // answer is in five characters (5.21 ms) after the second chunk started.
  const struct {
    int64_t answer_after_ms;  // how long the program takes to send again
    int64_t answer_seen_ms;
  } cases[] = {
      {0, 1011},  // starts at 1005.21, answered at 1010.42
      {1, 1013},  // starts at 1007, answered at 1012.21
      {3, 1015},  // starts at 1009, answered at 1014.21
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer_after_ms);
    now_ms_ = 1000;
    OpenPaced(Framing(12, 8, Parity::kNone));
    queue_.clear();
    fifo_.clear();
    std::vector<int64_t> seen;
    on_byte_ = [&](uint8_t) { seen.push_back(now_ms_); };
    Queue(TinyChunk(1));
    while (seen.empty()) {
      Step();
      if (seen.empty()) ++now_ms_;
    }
    ASSERT_EQ(seen[0], 1006);
    now_ms_ += c.answer_after_ms;
    Queue(TinyChunk(2));
    while (seen.size() < 2 && now_ms_ < 1100) {
      Step();
      if (seen.size() < 2) ++now_ms_;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], c.answer_seen_ms);
  }
}

}  // namespace
}  // namespace simtest
