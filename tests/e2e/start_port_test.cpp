// The port the settings file starts on has no line now: the last row marks
// it and the host row names the key that opens the other port, in the
// prefix the user chose. The real binary in tmux, the controller on a pty.
#include <gtest/gtest.h>

#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

class StartPortWithoutLine : public ::testing::Test {
 protected:
  // Quits on COM2, so the settings file starts there next time.
  void QuitOnCom2() {
    e2e::PtyPair com2;
    e2e::SessionOptions options;
    options.cwd = dir_.path();
    options.args = {"--com1", pty_.slave_path(), "--com2", com2.slave_path()};
    e2e::TmuxSession session(options);
    ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
    session.SendKeys({"M-2"});
    ASSERT_TRUE(session.WaitForScreen("COM2: ")) << session.Capture();
    session.SendKeys({"M-x"});
    ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  }
  std::unique_ptr<e2e::TmuxSession> StartWithoutCom2(std::vector<std::string> more = {}) {
    e2e::SessionOptions options;
    options.cwd = dir_.path();
    options.rows = 26;  // a row below the screen for the host's words
    options.args = {"--com1", pty_.slave_path(), "--com2", "none"};
    options.args.insert(options.args.end(), more.begin(), more.end());
    return std::make_unique<e2e::TmuxSession>(options);
  }

  e2e::TempDir dir_;
  e2e::PtyPair pty_;
};

TEST_F(StartPortWithoutLine, IsMarkedAndTheHostRowNamesTheKeyForTheOtherPort) {
  ASSERT_NO_FATAL_FAILURE(QuitOnCom2());
  auto session = StartWithoutCom2();
  ASSERT_TRUE(session->WaitForScreen(kBanner)) << session->Capture();
  EXPECT_TRUE(session->WaitForScreen("ALT_X:Quit  COM2: no UART")) << session->Capture();
  EXPECT_TRUE(session->WaitForScreen("COM2 has no line (--com2 none): Alt+1 or Ctrl-A 1 opens COM1"))
      << session->Capture();
  session->SendKeys({"C-a", "1"});
  EXPECT_TRUE(e2e::PollUntil([&] { return session->Capture().find("no UART") == std::string::npos; },
                             e2e::kDefaultWait))
      << session->Capture();
  EXPECT_EQ(session->Capture().find("has no line"), std::string::npos) << session->Capture();
  session->SendText("on COM1");
  EXPECT_TRUE(pty_.WaitForReceived("on COM1")) << pty_.Received();
}

// --prefix: the help and the host rows name the prefix chosen; Ctrl-A is
// then the controller's.
TEST_F(StartPortWithoutLine, AnotherPrefixIsNamedWhereCtrlAWas) {
  ASSERT_NO_FATAL_FAILURE(QuitOnCom2());
  auto session = StartWithoutCom2({"--prefix", "^T"});
  ASSERT_TRUE(session->WaitForScreen(kBanner)) << session->Capture();
  EXPECT_TRUE(session->WaitForScreen("Alt+1 or Ctrl-T 1 opens COM1")) << session->Capture();
  session->SendKeys({"C-t", "1"});
  EXPECT_TRUE(e2e::PollUntil([&] { return session->Capture().find("no UART") == std::string::npos; },
                             e2e::kDefaultWait))
      << session->Capture();
  session->SendKeys({"C-t", "?"});
  EXPECT_TRUE(session->WaitForScreen("Command prefix Ctrl-T, then:")) << session->Capture();
  EXPECT_EQ(session->Capture().find("Ctrl-A"), std::string::npos) << session->Capture();
  session->SendKeys({"PageDown"});  // the history view's keys on the next page
  EXPECT_TRUE(session->WaitForScreen("History (Ctrl-T [ or Shift+PgUp)")) << session->Capture();
  EXPECT_EQ(session->Capture().find("Ctrl-A"), std::string::npos) << session->Capture();
  session->SendKeys({"Space"});
  EXPECT_TRUE(e2e::PollUntil([&] { return session->Capture().find("Command prefix") == std::string::npos; },
                             e2e::kDefaultWait));
  session->SendKeys({"C-a"});
  EXPECT_TRUE(pty_.WaitForReceived("\x01")) << pty_.Received();
  session->SendKeys({"C-t", "x"});
  EXPECT_TRUE(session->WaitForExit()) << session->Capture();
}

}  // namespace
