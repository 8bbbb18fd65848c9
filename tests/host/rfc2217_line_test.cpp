// The device server line against a Telnet server played by the test: what
// goes out at connect, on changes and after a reconnect; data both ways;
// a server that refuses the option, or the connection.
#include "host/lines/tcp_line.h"
#include "host/lines/rfc2217_line.h"

#include <gtest/gtest.h>

#include "host/base/host_pass.h"
#include "platform/machine.h"
#include "tests/host/line_receive.h"
#include "tests/host/tcp_listener.h"
#include "tests/support/telnet_bytes.h"

namespace {

int64_t now_ms = 0;
int64_t TestNow() { return now_ms; }

// WILL/DO BINARY, WILL/DO SGA, WILL COM-PORT-OPTION.
const std::string kRequests =
    S({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44});
const std::string k57600_8N1 =
    Cmd({1, 0, 0, 0xE1, 0x00}) + Cmd({2, 8}) + Cmd({3, 1}) + Cmd({4, 1});
// The server agrees to all and answers the rate: the connection is its.
const std::string kAgreeAndAnswer =
    S({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44}) +
    Cmd({101, 0, 0, 0xE1, 0x00});

void Write(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Host passes until the line has done its part (reconnect, flush).
void Passes(SerialLine& line, int count = 20) {
  for (int i = 0; i < count; ++i) {
    WaitSet waits;
    line.AddWaits(waits);
    NextHostPass();
    uint8_t b;
    ASSERT_EQ(line.Receive(&b, 0), 0u);
    usleep(1000);
  }
}

class Rfc2217LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ms = 0;
    std::string error;
    line_ = Rfc2217Line::Over(TcpLine::Open("127.0.0.1", server_.port, TestNow, &error, "rfc2217"), TestNow);
    ASSERT_TRUE(line_) << error;
    peer_ = server_.Accept();
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }
  Listener server_;
  std::unique_ptr<Rfc2217Line> line_;
  int peer_ = -1;
};

TEST_F(Rfc2217LineTest, ConnectAsksForTheOptionAndSendsThePowerOnSettings) {
  EXPECT_EQ(ReadSome(peer_, kRequests.size() + k57600_8N1.size()), kRequests + k57600_8N1);
  EXPECT_FALSE(line_->InitialFraming());  // the UART starts at 57600 8N1
  EXPECT_EQ(line_->Problem(), "");
  EXPECT_EQ(line_->Notice(), "");
}

TEST_F(Rfc2217LineTest, EveryChangeGoesOutAtOnceWithoutWaitingForAnswers) {
  ReadSome(peer_, kRequests.size() + k57600_8N1.size());
  LineFraming f;
  f.divisor = 12;  // 9600
  f.data_bits = 7;
  f.parity = Parity::kEven;
  f.stop_bits = 2;
  line_->ApplyFraming(f);
  line_->SetModemLines(true, false);
  line_->SetModemLines(false, true);
  const uint8_t typed[] = {'a', 0xFF};
  EXPECT_EQ(line_->Transmit(typed, 2), 2u);
  Passes(*line_, 1);  // the program's data waits for its halt, the changes did not
  const std::string expected = Cmd({1, 0, 0, 0x25, 0x80}) + Cmd({2, 7}) + Cmd({3, 3}) +
                               Cmd({4, 2}) + Cmd({5, 8}) + Cmd({5, 12}) + Cmd({5, 9}) +
                               Cmd({5, 11}) + S({'a', 0xFF, 0xFF});
  EXPECT_EQ(ReadSome(peer_, expected.size()), expected);
}

TEST_F(Rfc2217LineTest, ServerDataArrivesWithoutItsCommands) {
  Write(peer_, kAgreeAndAnswer + "ok" + S({255, 255, 255, 241}) +
                   Cmd({107, 0x30}) /* modem state */ + Cmd({106, 0x60}) /* line state */ +
                   S({'\r', 0}) + "!");
  EXPECT_EQ(ReceiveAll(*line_, 6), S({'o', 'k', 0xFF, '\r', 0, '!'}));
  // Nothing of that needed an answer.
  EXPECT_EQ(ReadSome(peer_, 1000, 50), kRequests + k57600_8N1);
}

TEST_F(Rfc2217LineTest, BytesBeforeTheServerAnswersWaitForItsAnswer) {
  Write(peer_, "early");
  EXPECT_EQ(ReceiveAll(*line_, 5), "");
  Write(peer_, Cmd({104, 1}));  // the answer to the stop bits
  EXPECT_EQ(ReceiveAll(*line_, 5), "early");
}

TEST_F(Rfc2217LineTest, BytesAreHeldAtMostASecondFromAServerThatNeverAnswers) {
  Write(peer_, "device talks");
  EXPECT_EQ(ReceiveAll(*line_, 12), "");
  now_ms += Rfc2217Line::kHoldMs;
  EXPECT_EQ(ReceiveAll(*line_, 12), "device talks");
}

TEST_F(Rfc2217LineTest, AServerRefusingTheOptionLeavesAPlainTelnetLineAndANotice) {
  Write(peer_, S({255, 254, 44, 255, 253, 0, 255, 251, 0}) + "plain");
  EXPECT_EQ(ReceiveAll(*line_, 5), "plain");
  EXPECT_NE(line_->Notice().find("rfc2217:127.0.0.1:" + std::to_string(server_.port) +
                                 ": port settings refused by the server"),
            std::string::npos)
      << line_->Notice();
  EXPECT_EQ(line_->Problem(), "");
}

// Its words are the reason in the notice; they might as well be a device's
// first words on a connection that ended, so they are kept too.
TEST_F(Rfc2217LineTest, AServerTurningTheConnectionDownIsQuotedAndItsWordsKept) {
  ReadSome(peer_, kRequests.size() + k57600_8N1.size());  // so it closes, not resets
  Write(peer_, S({255, 251, 3, 255, 253, 44}) + "Port already in use\r\n");
  close(peer_);
  peer_ = -1;
  EXPECT_EQ(ReceiveAll(*line_, 21), "Port already in use\r\n");
  EXPECT_EQ(line_->Problem(), "rfc2217:127.0.0.1:" + std::to_string(server_.port) +
                                  " says \"Port already in use\"; reconnecting");
}

TEST_F(Rfc2217LineTest, AReconnectSendsTheUartsSettingsAgain) {
  LineFraming f;
  f.divisor = 1;
  line_->ApplyFraming(f);
  line_->SetModemLines(true, true);
  ReadSome(peer_, 1000, 50);
  close(peer_);
  peer_ = -1;
  EXPECT_EQ(ReceiveAll(*line_, 1), "");
  EXPECT_NE(line_->Problem().find("closed by the far end; reconnecting"), std::string::npos)
      << line_->Problem();
  // Changed while lost: it is the settings at the reconnect that count.
  f.stop_bits = 2;
  line_->ApplyFraming(f);
  now_ms += 1000;
  for (int i = 0; i < 100 && peer_ < 0; ++i) {
    Passes(*line_, 1);
    peer_ = server_.Accept(10);
  }
  ASSERT_GE(peer_, 0);
  Passes(*line_);
  const std::string expected = kRequests + Cmd({1, 0, 1, 0xC2, 0x00}) + Cmd({2, 8}) +
                               Cmd({3, 1}) + Cmd({4, 2}) + Cmd({5, 8}) + Cmd({5, 11});
  EXPECT_EQ(ReadSome(peer_, expected.size()), expected);
  // The loss stays on show until the new connection is the server's.
  EXPECT_NE(line_->Problem(), "");
  Write(peer_, kAgreeAndAnswer + "back");
  EXPECT_EQ(ReceiveAll(*line_, 4), "back");
  EXPECT_EQ(line_->Problem(), "");
}

TEST_F(Rfc2217LineTest, ABreakIsOnThenOffAQuarterSecondLater) {
  ReadSome(peer_, kRequests.size() + k57600_8N1.size());
  std::string why;
  ASSERT_TRUE(line_->SendBreak(&why)) << why;
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 5}));
  now_ms += kBreakMs - 1;
  Passes(*line_, 3);
  EXPECT_EQ(ReadSome(peer_, 1, 20), "");  // still on
  now_ms += 1;
  Passes(*line_, 1);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 6}));
  // The halted program wakes for the end of a BREAK.
  ASSERT_TRUE(line_->SendBreak(&why));
  WaitSet waits;
  line_->AddWaits(waits);
  EXPECT_EQ(waits.deadline_ms, now_ms + kBreakMs);
}

TEST_F(Rfc2217LineTest, NoBreakWhereTheServerRefusedPortControlOrTheLineIsLost) {
  Write(peer_, S({255, 254, 44}));
  ReceiveAll(*line_, 1);
  std::string why;
  EXPECT_FALSE(line_->SendBreak(&why));
  EXPECT_NE(why.find("refused port control"), std::string::npos) << why;
  ReadSome(peer_, 1000, 50);
  close(peer_);
  peer_ = -1;
  ReceiveAll(*line_, 1);
  EXPECT_FALSE(line_->SendBreak(&why));
  EXPECT_NE(why.find("reconnecting"), std::string::npos) << why;
}

// The host's DTR and RTS keys: a toggle goes out at once as SET-CONTROL of
// that line alone; a pulse is the other state and, exactly its length later
// on the line's clock, the state before; the program's next MCR write sets
// both again.
TEST_F(Rfc2217LineTest, DtrAndRtsByHandAreSetControlsTimedOnTheLinesClock) {
  line_->SetModemLines(true, true);  // the program opened the port
  ReadSome(peer_, kRequests.size() + k57600_8N1.size() + 2 * 7);
  bool on = true;
  std::string why;
  ASSERT_TRUE(line_->DriveModemLine(ModemLine::kDtr, 0, &on, &why)) << why;
  EXPECT_FALSE(on);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 9}));
  ASSERT_TRUE(line_->DriveModemLine(ModemLine::kRts, 0, &on, &why)) << why;
  EXPECT_FALSE(on);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 12}));

  now_ms = 5000;
  ASSERT_TRUE(line_->DriveModemLine(ModemLine::kRts, 250, &on, &why)) << why;
  EXPECT_TRUE(on);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 11}));
  WaitSet waits;
  line_->AddWaits(waits);
  EXPECT_EQ(waits.deadline_ms, 5250);  // a halted program wakes for its end
  now_ms = 5249;
  Passes(*line_, 3);
  EXPECT_EQ(ReadSome(peer_, 1, 20), "");  // still on
  now_ms = 5250;
  Passes(*line_, 1);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 12}));

  // The program writes MCR again: both as it says, only what differs goes out.
  line_->SetModemLines(true, true);
  EXPECT_EQ(ReadSome(peer_, 14), Cmd({5, 8}) + Cmd({5, 11}));
  line_->SetModemLines(true, true);
  EXPECT_EQ(ReadSome(peer_, 1, 20), "");
  // A pulse cut short by a write of the program ends with it.
  ASSERT_TRUE(line_->DriveModemLine(ModemLine::kDtr, 250, &on, &why));
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 9}));
  line_->SetModemLines(true, true);
  EXPECT_EQ(ReadSome(peer_, 7), Cmd({5, 8}));
  now_ms += 250;
  Passes(*line_, 2);
  EXPECT_EQ(ReadSome(peer_, 1, 20), "");
}

TEST_F(Rfc2217LineTest, NoModemLinesWhereTheServerRefusedPortControl) {
  Write(peer_, S({255, 254, 44}));
  ReceiveAll(*line_, 1);
  bool on = false;
  std::string why;
  EXPECT_FALSE(line_->DriveModemLine(ModemLine::kRts, 0, &on, &why));
  EXPECT_NE(why.find(": the server refused port control, so no RTS"), std::string::npos) << why;
}

TEST(FarewellText, IsOnePrintableLine) {
  const std::string raw = "\r\n  Port\talready \x01in use\r\n";
  EXPECT_EQ(FarewellText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
            "Port already in use");
  const std::string long_text(200, 'x');
  EXPECT_EQ(FarewellText(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size()),
            std::string(60, 'x'));
}

}  // namespace
