// The end-to-end harness itself: a program in the private tmux server sees
// typed keys and its output is captured; a pty pair carries bytes both ways.
#include <gtest/gtest.h>

#include "tests/support/tmux_session.h"

namespace {

TEST(Harness, PaneShowsOutputAndReportsExitStatus) {
  e2e::SessionOptions options;
  options.shell_command = "read line; echo \"got:$line\"; exit 7";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  session.SendText("hello");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("got:hello")) << session.Capture();
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 7);
}

TEST(Harness, PtyPairCarriesBytesBothWays) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.shell_command = "head -c 3 < " + pty.slave_path() + " > /dev/null; printf ok > " +
                          pty.slave_path() + "; sleep 5";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  pty.Write("abc");
  EXPECT_TRUE(pty.WaitForReceived("ok")) << pty.Received();
}

}  // namespace
