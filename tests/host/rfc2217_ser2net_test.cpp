// The device server line against Debian's ser2net serving a pty: the
// settings the UART is given reach the pty (speed and stop bits are what a
// pty shows), and data passes both ways unchanged.
#include <gtest/gtest.h>

#include <chrono>

#include "host/base/host_pass.h"
#include "host/lines/tcp_line.h"
#include "host/lines/rfc2217_line.h"
#include "platform/machine.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/tty_speed.h"

namespace {

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Rfc2217Ser2net : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Error();
    std::string error;
    line_ = Rfc2217Line::Over(TcpLine::Open("127.0.0.1", server_.port(), Now, &error, "rfc2217"), Now);
    ASSERT_TRUE(line_) << error;
  }
  // Runs the line's host passes until `done` holds; what it received is
  // collected in received_.
  bool PumpUntil(const std::function<bool()>& done) {
    return e2e::PollUntil([&] {
      WaitSet waits;
      line_->AddWaits(waits);
      NextHostPass();
      uint8_t buf[64];
      const size_t n = line_->Receive(buf, sizeof buf);
      received_.append(reinterpret_cast<char*>(buf), n);
      return done();
    }, e2e::kDefaultWait);
  }
  e2e::TtySpeed Pty() const { return e2e::ReadTtySpeed(pty_.slave_path()); }

  e2e::PtyPair pty_;
  e2e::Ser2net server_{pty_};
  std::unique_ptr<Rfc2217Line> line_;
  std::string received_;
};

TEST_F(Rfc2217Ser2net, TheUartsSpeedAndStopBitsReachThePort) {
  LineFraming f;
  f.divisor = 12;  // 9600
  f.stop_bits = 2;
  line_->ApplyFraming(f);
  EXPECT_TRUE(PumpUntil([&] { return Pty().ospeed == 9600 && Pty().two_stop_bits; }))
      << Pty().ospeed << " baud; ser2net: " << server_.Log();
  EXPECT_FALSE(Pty().bother);
  // Any rate: 115200 / 451 = 255 baud, whose last byte is IAC on the wire.
  f.divisor = 451;
  f.stop_bits = 1;
  line_->ApplyFraming(f);
  EXPECT_TRUE(PumpUntil([&] { return Pty().ospeed == 255 && !Pty().two_stop_bits; }))
      << Pty().ospeed << " baud; ser2net: " << server_.Log();
  EXPECT_TRUE(Pty().bother);
  EXPECT_EQ(line_->Problem(), "");
  EXPECT_EQ(line_->Notice(), "");
}

TEST_F(Rfc2217Ser2net, DataPassesUnchangedBothWays) {
  const std::string sent("a\xff\xff\r\0b", 6);
  EXPECT_EQ(line_->Transmit(reinterpret_cast<const uint8_t*>(sent.data()), sent.size()), 6u);
  EXPECT_TRUE(PumpUntil([&] { return pty_.Received().size() >= 6; }));
  EXPECT_EQ(pty_.Received(), sent);
  const std::string in("x\xff\r\0y", 5);
  pty_.Write(in);
  EXPECT_TRUE(PumpUntil([&] { return received_.size() >= 5; }));
  EXPECT_EQ(received_, in);
}

}  // namespace
