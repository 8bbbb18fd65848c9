// Ctrl-A ! in the real binary: a BREAK on the active port where the line
// can send one, a notice where it cannot.
#include <gtest/gtest.h>

#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

TEST(Break, ATtyTakesItAndTheLastRowSaysSo) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none"};
  options.rows = 26;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendText("before");
  EXPECT_TRUE(pty.WaitForReceived("before"));
  session.SendKeys({"C-a", "!"});
  EXPECT_TRUE(session.WaitForScreen(" COM1 BREAK ")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("COM1: BREAK sent (250 ms)")) << session.Capture();
  session.SendText("after");
  EXPECT_TRUE(pty.WaitForReceived("beforeafter")) << pty.Received();
}

TEST(Break, ALineThatCannotSaysWhy) {
  e2e::SessionOptions options;  // the simulated controller on COM1
  options.rows = 26;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "!"});
  EXPECT_TRUE(session.WaitForScreen(" COM1: no BREAK ")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("COM1: no BREAK sent: this line cannot send a BREAK"))
      << session.Capture();
  // The notice goes by itself.
  EXPECT_TRUE(e2e::PollUntil([&] { return session.Capture().find("no BREAK") == std::string::npos; },
                             e2e::kDefaultWait))
      << session.Capture();
}

}  // namespace
