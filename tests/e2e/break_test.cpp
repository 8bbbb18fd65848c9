// Ctrl-A ! in the real binary: a BREAK on the active port where the line
// can send one, a notice where it cannot.
#include <gtest/gtest.h>

#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

// With and without a session log, which stands between the UART and the line
// while it is on.
class BreakOnATty : public ::testing::TestWithParam<bool> {};

TEST_P(BreakOnATty, TheLineTakesItAndTheLastRowSaysSo) {
  e2e::PtyPair pty;
  e2e::TempDir dir;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none"};
  if (GetParam()) {
    options.args.push_back("--log-com1");
    options.args.push_back((dir.path() / "com1.log").string());
  }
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

INSTANTIATE_TEST_SUITE_P(Logs, BreakOnATty, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Logged" : "Plain"; });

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

// The DTR and RTS keys where the line has none: a pty, the simulator.
TEST(ModemLinesByHand, ALineWithoutThemSaysSo) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none", "--pulse-ms", "100"};
  options.rows = 26;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "("});
  EXPECT_TRUE(session.WaitForScreen(" COM1: no DTR ")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("COM1: DTR unchanged: " + pty.slave_path() +
                                    " is a pty, which has no modem lines (DTR, RTS)"))
      << session.Capture();

  e2e::SessionOptions sim;  // the simulated controller on COM1
  sim.rows = 26;
  e2e::TmuxSession on_sim(sim);
  ASSERT_TRUE(on_sim.WaitForScreen(kBanner)) << on_sim.Capture();
  on_sim.SendKeys({"C-a", "}"});
  EXPECT_TRUE(on_sim.WaitForScreen("COM1: RTS unchanged: the simulator has no RTS to drive by hand"))
      << on_sim.Capture();
}

// At 80x24 there is no row below the screen: the reason goes to the title,
// which a session log shares and a terminal may not have at all (vt100).
// The host help says it, during the notice and after it.
class BreakAt80x24 : public ::testing::TestWithParam<const char*> {};

TEST_P(BreakAt80x24, TheReasonCanBeReadInTheHostHelp) {
  e2e::TempDir dir;
  e2e::SessionOptions options;
  options.args = {"--com1", "sim-instant", "--com2", "none", "--log-com1", (dir.path() / "com1.log").string()};
  options.rows = 24;
  options.term = GetParam();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "!"});
  ASSERT_TRUE(session.WaitForScreen(" COM1: no BREAK ")) << session.Capture();
  session.SendKeys({"C-a", "?"});
  EXPECT_TRUE(session.WaitForScreen("no BREAK sent: this line cannot send a BREAK")) << session.Capture();
  session.SendKeys({"q"});
  ASSERT_TRUE(e2e::PollUntil([&] { return session.Capture().find("no BREAK") == std::string::npos; },
                             e2e::kDefaultWait))
      << session.Capture();
  session.SendKeys({"C-a", "?"});
  EXPECT_TRUE(session.WaitForScreen("Last notice: COM1: no BREAK sent: this line cannot send a BREAK"))
      << session.Capture();
}

INSTANTIATE_TEST_SUITE_P(Terminals, BreakAt80x24, ::testing::Values("tmux-256color", "vt100"),
                         [](const auto& param) { return std::string(param.param) == "vt100" ? "Vt100" : "Tmux256"; });

}  // namespace
