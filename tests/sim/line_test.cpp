// The simulated line between device and UART: pacing at the UART's framing,
// reply delay and the injected faults.
#include <gtest/gtest.h>

#include "sim/loader.h"
#include "sim/wire_pacing.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/line_framing.h"

namespace simtest {
namespace {

TEST(WirePacing, CharacterTimeFollowsBaudAndFraming) {
  const struct {
    LineFraming framing;
    int64_t ns;
  } cases[] = {
      {Framing(12, 8, Parity::kNone, 1), 1'041'666},   // 9600 8N1: 10 bits
      {Framing(12, 7, Parity::kEven, 2), 1'145'833},   // 9600 7E2: 11 bits
      {Framing(1, 8, Parity::kNone, 1), 86'805},       // 115200 8N1
      {Framing(384, 5, Parity::kNone, 1), 23'333'333}, // 300 5N1: 7 bits
      {Framing(0, 8, Parity::kNone, 1), 0},            // no clock: unpaced
  };
  for (const auto& c : cases) EXPECT_EQ(CharacterTimeNs(c.framing), c.ns);
}

class LineTest : public SimLineTest {
 protected:
  void OpenQuel(SimOptions options = {}) { Open(SimDevice::kQuel, options); }
};

TEST_F(LineTest, PacedRepliesArriveAtTheBaudRate) {
  SimOptions options;
  options.paced = true;
  OpenQuel(options);
  line_->ApplyFraming(Framing(12, 8, Parity::kNone, 1));  // 1.0417 ms a byte
  const std::string request = "VER\rVER\r";
  const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
  EXPECT_EQ(line_->Transmit(bytes, request.size()), request.size())
      << "the line holds what the wire has not carried yet, as a tty does";
  // The first request is in at 4.17 ms, the first byte of its reply at 5.21 ms.
  EXPECT_EQ(NextWake(), now_ms_ + 6) << "nothing to wake for before the reply";
  Advance(7);
  // Two reply bytes are in by 7 ms.
  std::string got = Read();
  EXPECT_EQ(got, "VE");
  // Play the UART: at every wake-up take what came.
  while (got.size() < 16) {
    const int64_t wake = NextWake();
    ASSERT_GT(wake, now_ms_);
    now_ms_ = wake;
    got += Read();
  }
  EXPECT_EQ(got, "VER 1.3\rVER 1.3\r");
  // 8.33 ms for the second request, whose reply waits behind the first
  // (4.17 + 8.33 ms), then 8.33 ms more: all in at 20.8 ms.
  EXPECT_EQ(now_ms_, 1000 + 21);
  EXPECT_EQ(NextWake(), -1) << "nothing left to wait for";
}

TEST_F(LineTest, UnpacedLineDeliversAtOnceAndFollowsNoFraming) {
  OpenQuel();
  line_->ApplyFraming(Framing(384, 8, Parity::kNone, 1));
  EXPECT_EQ(Ask("VER\r"), "VER 1.3\r");
}

TEST_F(LineTest, ReplyDelayHoldsTheAnswer) {
  SimOptions options;
  options.reply_delay_ms = 250;
  OpenQuel(options);
  EXPECT_EQ(Ask("VER\r"), "");
  EXPECT_EQ(NextWake(), now_ms_ + 250);
  Advance(249);
  EXPECT_EQ(Read(), "");
  Advance(1);
  EXPECT_EQ(Read(), "VER 1.3\r");
}

TEST_F(LineTest, ByteTheUartHasNoRoomForWakesTheMachineOnlyOnce) {
  OpenQuel();
  Send(std::string("VER\r"));
  // The UART's FIFO is full, so it does not ask; a halt must not spin.
  EXPECT_EQ(NextWake(), now_ms_) << "due now: one wake in case the UART has room";
  EXPECT_EQ(NextWake(), -1) << "still not taken: the program's reading makes room";
  Advance(5);
  EXPECT_EQ(NextWake(), -1);
  EXPECT_EQ(Read(), "VER 1.3\r");
}

TEST_F(LineTest, DeviceTimeOutRunsEvenWhenTheUartDoesNotAsk) {
  OpenController();
  ASSERT_EQ(Ask("load\r"), "load\r\n!");
  now_ms_ += kFirstBlockTimeoutMs;
  EXPECT_EQ(NextWake(), now_ms_) << "the time-out's report is due";
  EXPECT_EQ(NextWake(), -1) << "and the time-out itself is not woken for again";
  EXPECT_EQ(Read(), "Load timed out: no file came from the PC\r\nzarn> ");
}

TEST_F(LineTest, SilentLineNeverAnswers) {
  SimOptions options;
  options.silent = true;
  OpenController(options);
  EXPECT_EQ(Ask("dir\r"), "");
  Advance(10'000);
  EXPECT_EQ(Read(), "");
}

TEST_F(LineTest, CorruptionChangesEveryByteAtProbabilityOne) {
  SimOptions options;
  options.corrupt_probability = 1;
  OpenQuel(options);
  const std::string reply = Ask("VER\r");
  const std::string clean = "VER 1.3\r";
  ASSERT_EQ(reply.size(), clean.size());
  for (size_t i = 0; i < clean.size(); ++i) {
    const unsigned diff = static_cast<uint8_t>(reply[i] ^ clean[i]);
    EXPECT_TRUE(diff && !(diff & (diff - 1))) << "one bit flipped in byte " << i;
  }
}

TEST_F(LineTest, SameSeedGivesTheSameFaults) {
  SimOptions options;
  options.corrupt_probability = 0.3;
  options.seed = 42;
  std::string runs[2];
  for (std::string& run : runs) {
    OpenQuel(options);
    for (int i = 0; i < 20; ++i) run += Ask("ALL\r");
  }
  EXPECT_EQ(runs[0], runs[1]);
  OpenQuel();
  std::string clean;
  for (int i = 0; i < 20; ++i) clean += Ask("ALL\r");
  EXPECT_NE(runs[0], clean);
}

}  // namespace
}  // namespace simtest
