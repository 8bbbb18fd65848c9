// Pasted and typed text in the real binary in tmux: a large paste never
// holds the user hostage (Ctrl-A x quits at once, Esc drops the rest), and
// Ctrl-A < types a text file from the host's disk with its progress on the
// host row.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* kBanner = "Zovur Ver. 1.01.2";

// About 220 kB of parameter lines, pasted into the pane the way a terminal
// pastes: tmux writes the whole buffer to the program at once.
void Paste220k(e2e::TmuxSession& session, const std::filesystem::path& dir) {
  const auto file = dir / "paste.txt";
  {
    std::ofstream out(file);
    for (int i = 0; i < 11000; ++i) out << "set param" << i % 1000 << " 12345\n";
  }
  session.Tmux({"load-buffer", file.string()});
  session.Tmux({"paste-buffer", "-t", "e2e"});
}

class Paste : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::SessionOptions options;  // the default lines: the paced simulator on COM1
    options.rows = 26;
    options.cwd = dir_.path();
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
    Paste220k(*session_, dir_.path());
    // The controller is echoing the paste (at 57600 baud it would take
    // about 40 s to take it all).
    ASSERT_TRUE(session_->WaitForScreen("set param")) << session_->Capture();
  }
  e2e::TempDir dir_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(Paste, CtrlAXQuitsAtOnceInsteadOfAfterThePaste) {
  const auto asked = std::chrono::steady_clock::now();
  session_->SendKeys({"C-a", "x"});
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(session_->ExitStatus(), 0);
}

TEST_F(Paste, EscDropsTheRestAndSaysSo) {
  session_->SendKeys({"Escape"});
  EXPECT_TRUE(session_->WaitForScreen(" typing stopped ")) << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("the rest of the typed text dropped: ")) << session_->Capture();
  // The controller is quiet again soon: what it had taken is echoed, no more.
  session_->SendText("\rafter\r");
  EXPECT_TRUE(session_->WaitForScreen("after")) << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  EXPECT_TRUE(session_->WaitForExit()) << session_->Capture();
}

TEST(TypeFile, CtrlALessTypesAFileWithItsProgressOnTheHostRow) {
  e2e::TempDir dir;
  {
    std::ofstream out(dir.path() / "params.txt");
    out << "set speed 10\nset ramp 200\r\nsave\n";
  }
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.cwd = dir.path();
  options.rows = 26;
  options.args = {"--com1", pty.slave_path(), "--com2", "none", "--line-delay", "400"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "<"});
  EXPECT_TRUE(session.WaitForScreen("Type a file into COM1: ")) << session.Capture();
  session.SendText("params.txt");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("COM1: typing params.txt, line 2 of 3 (Esc stops)")) << session.Capture();
  EXPECT_TRUE(pty.WaitForReceived("set speed 10\rset ramp 200\rsave\r")) << pty.Received();
  EXPECT_TRUE(session.WaitForScreen("COM1: params.txt typed, 3 lines")) << session.Capture();

  // A file that is not there: nothing is typed, and the host row says why.
  session.SendKeys({"C-a", "<"});
  ASSERT_TRUE(session.WaitForScreen("Type a file into COM1: params.txt")) << session.Capture();
  session.SendKeys({"BSpace", "BSpace", "BSpace"});
  session.SendText("missing");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("COM1: nothing typed: cannot read params.missing: No such file or directory"))
      << session.Capture();
}

}  // namespace
