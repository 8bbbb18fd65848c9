// The real zovur binary on rfc2217: lines, in tmux: against Debian's
// ser2net serving a pty (the setup dialog sets the pty's speed and stop
// bits; data both ways; a second user is turned down), and against a server
// played by the test, which sees every command the program sends.
#include <gtest/gtest.h>

#include "tests/host/tcp_listener.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/telnet_bytes.h"
#include "tests/support/tmux_session.h"
#include "tests/support/tty_speed.h"

namespace {

using namespace std::chrono_literals;

const char* kBanner = "Zovur Ver. 1.01.2";

e2e::SessionOptions On(const std::string& line) {
  e2e::SessionOptions options;
  options.args = {"--com1", line, "--com2", "none"};
  options.rows = 26;  // room for the row that tells of lost lines
  return options;
}

TEST(DeviceServer, TheSetupDialogSetsTheServersPort) {
  e2e::PtyPair pty;
  e2e::Ser2net server(pty);
  ASSERT_TRUE(server.Start()) << server.Error();
  e2e::TmuxSession session(On(server.Line()));
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  const auto pty_speed = [&] { return e2e::ReadTtySpeed(pty.slave_path()); };
  EXPECT_TRUE(e2e::PollUntil([&] { return pty_speed().ospeed == 57600; }, e2e::kDefaultWait));

  // One step slower (38400), CR to the stop-bit field, 2 stop bits, CR.
  session.SendKeys({"M-c", "NPage", "Enter", "Enter", "Enter", "NPage", "Enter"});
  EXPECT_TRUE(e2e::PollUntil([&] { return pty_speed().ospeed == 38400 && pty_speed().two_stop_bits; },
                             e2e::kDefaultWait))
      << pty_speed().ospeed << " baud\n" << session.Capture() << server.Log();

  session.SendText("typed");
  EXPECT_TRUE(pty.WaitForReceived("typed")) << pty.Received();
  pty.Write("from the controller");
  EXPECT_TRUE(session.WaitForScreen("from the controller")) << session.Capture();

  // A second user of the port is turned down by the server, in its words.
  e2e::TmuxSession second(On(server.Line()));
  EXPECT_TRUE(second.WaitForScreen("says \"Port already in use\"; reconnecting")) << second.Capture();
  EXPECT_EQ(session.Capture().find("reconnecting"), std::string::npos) << session.Capture();

  session.SendKeys({"M-x"});
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 0);
}

class OnAFakeServer : public ::testing::Test {
 protected:
  void Start() {
    session_ = std::make_unique<e2e::TmuxSession>(
        On("rfc2217:127.0.0.1:" + std::to_string(server_.port)));
    ASSERT_TRUE(session_->Started()) << session_->Error();
    peer_ = server_.Accept(15000);
    ASSERT_GE(peer_, 0) << session_->Capture();
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }
  // Reads what the program sent until `needle` is among it.
  bool WaitForWire(const std::string& needle) {
    return e2e::PollUntil([&] {
      wire_ += ReadSome(peer_, 1, 10);
      return wire_.find(needle) != std::string::npos;
    }, e2e::kDefaultWait);
  }

  Listener server_;
  std::unique_ptr<e2e::TmuxSession> session_;
  int peer_ = -1;
  std::string wire_;
};

TEST_F(OnAFakeServer, EverySettingTheProgramMakesGoesOnTheWire) {
  Start();
  // At connect: Telnet requests, then the power-on 57600 8N1.
  const std::string hello = S({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}) +
                            Cmd({1, 0, 0, 0xE1, 0x00}) + Cmd({2, 8}) + Cmd({3, 1}) + Cmd({4, 1});
  ASSERT_TRUE(WaitForWire(hello)) << wire_.size();
  EXPECT_EQ(wire_.find(hello), 0u);
  // Opening the port raises DTR and RTS; no answer is ever sent.
  ASSERT_TRUE(WaitForWire(Cmd({5, 8}) + Cmd({5, 11})));
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  wire_.clear();

  // Parity odd, data bits 7 (the previous entry of 8), 1 stop bit, CR.
  session_->SendKeys({"M-c", "Enter", "NPage", "Enter", "PPage", "Enter", "Enter"});
  EXPECT_TRUE(session_->WaitForScreen("57600,O,7,1")) << session_->Capture();
  EXPECT_TRUE(WaitForWire(Cmd({2, 7}) + Cmd({3, 2}))) << session_->Capture();
  // Mark parity (three steps on), 8 bits.
  session_->SendKeys({"M-c", "Enter", "NPage", "NPage", "Enter", "NPage", "Enter", "Enter"});
  EXPECT_TRUE(WaitForWire(Cmd({2, 8}) + Cmd({3, 4}))) << session_->Capture();
  EXPECT_EQ(wire_.find(Cmd({4, 1})), std::string::npos);  // unchanged fields stay off the wire

  session_->SendText("typed");
  EXPECT_TRUE(WaitForWire("typed"));
  // Quitting gives the port back as the program found it: no parity.
  session_->SendKeys({"M-x"});
  EXPECT_TRUE(WaitForWire(Cmd({3, 1})));
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
}

TEST_F(OnAFakeServer, CtrlABangSendsABreakOfAQuarterSecond) {
  Start();
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  ASSERT_TRUE(WaitForWire(Cmd({5, 8}) + Cmd({5, 11})));  // the port is open
  session_->SendKeys({"C-a", "!"});
  ASSERT_TRUE(WaitForWire(Cmd({5, 5})));
  const auto on = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForWire(Cmd({5, 5}) + Cmd({5, 6})));
  EXPECT_GE(std::chrono::steady_clock::now() - on, 240ms);
  EXPECT_TRUE(session_->WaitForScreen(" COM1 BREAK ")) << session_->Capture();
}

// Ctrl-A ( and ) toggle DTR and RTS, Ctrl-A { and } pulse them; the last
// row says the new state; a port selected again (the program writes MCR)
// sets both as the UART has them.
TEST_F(OnAFakeServer, DtrAndRtsKeysAreSetControlsAndTheLastRowSaysTheState) {
  Start();
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  ASSERT_TRUE(WaitForWire(Cmd({5, 8}) + Cmd({5, 11})));
  wire_.clear();
  session_->SendKeys({"C-a", "("});
  ASSERT_TRUE(WaitForWire(Cmd({5, 9})));
  EXPECT_TRUE(session_->WaitForScreen(" COM1 DTR off ")) << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("COM1: DTR off")) << session_->Capture();
  session_->SendKeys({"C-a", ")"});
  ASSERT_TRUE(WaitForWire(Cmd({5, 9}) + Cmd({5, 12})));
  EXPECT_TRUE(session_->WaitForScreen(" COM1 RTS off ")) << session_->Capture();
  wire_.clear();
  session_->SendKeys({"C-a", "}"});
  ASSERT_TRUE(WaitForWire(Cmd({5, 11})));
  const auto on = std::chrono::steady_clock::now();
  EXPECT_TRUE(session_->WaitForScreen("COM1: RTS on for 250 ms, then off again")) << session_->Capture();
  ASSERT_TRUE(WaitForWire(Cmd({5, 11}) + Cmd({5, 12})));
  EXPECT_GE(std::chrono::steady_clock::now() - on, 240ms);
  wire_.clear();
  // Alt+1 opens COM1 again: MCR is written, and the lines are the UART's.
  session_->SendKeys({"M-1"});
  EXPECT_TRUE(WaitForWire(Cmd({5, 8}) + Cmd({5, 11}))) << session_->Capture();
}

TEST_F(OnAFakeServer, AServerRefusingPortSettingsIsNamedOnTheScreen) {
  Start();
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  ASSERT_EQ(write(peer_, "\xff\xfe\x2c" "data", 7), 7);
  EXPECT_TRUE(session_->WaitForScreen("COM1: rfc2217:127.0.0.1:" + std::to_string(server_.port) +
                                      ": port settings refused by the server"))
      << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("data")) << session_->Capture();
}

}  // namespace
