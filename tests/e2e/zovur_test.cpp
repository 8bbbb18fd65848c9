// The real zovur binary in tmux at 80x25 with a pty pair as COM1: the test
// plays the controller on the master side.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <fstream>
#include <sstream>

#include "tests/support/pane_process.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// Waiting for it tells that the program is up; in the refusal tests its absence tells that the
// screen was never taken.
const char* kBanner = "Zovur Ver. 1.01.2";

// COM2 is none, so the pty is the one line the program opens.
std::vector<std::string> OnPty(const e2e::PtyPair& pty) {
  return {"--com1", pty.slave_path(), "--com2", "none"};
}

// The status separates two kinds of failure: 1 for a well-formed line that cannot be opened, 2 for
// arguments that cannot be understood.
struct BadLineCase {
  const char* name;
  std::vector<std::string> args;
  // Matched as a substring of the output, so a case can give just the part that identifies its
  // error.
  const char* message;
  int status;
};

class BadLines : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLines, AreReportedBeforeTheScreenIsTaken) {
  e2e::SessionOptions options;
  options.args = GetParam().args;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), GetParam().status);
  std::string screen = session.CaptureWithHistory();
  EXPECT_NE(screen.find(GetParam().message), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
}

// TcpRefused relies on nothing listening on port 1 of the loopback address. The names become part
// of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadLines,
    ::testing::Values(
        BadLineCase{"NoSuchDevice", {"--com1", "/dev/zovur-no-such-port"},
                    "COM1: /dev/zovur-no-such-port: no such device", 1},
        BadLineCase{"NotATty", {"--com2", "/dev/null"}, "COM2: /dev/null: not a serial device", 1},
        BadLineCase{"TcpRefused", {"--com1", "tcp:127.0.0.1:1"}, "connection refused", 1},
        BadLineCase{"TcpWithoutPort", {"--com1", "tcp:localhost"}, "tcp:HOST:PORT", 2},
        BadLineCase{"UnknownOption", {"--com9", "sim"}, "unknown option", 2}),
    [](const ::testing::TestParamInfo<BadLineCase>& param) { return std::string(param.param.name); });

TEST(Zovur, HelpListsTheLinesAndTheCommandPrefix) {
  e2e::SessionOptions options;
  options.args = {"--help"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 0);
  std::string screen = session.CaptureWithHistory();  // the text is longer than the pane
  EXPECT_NE(screen.find("Command prefix Ctrl-A"), std::string::npos) << screen;
}

TEST(Zovur, ABusyPortIsRefused) {
  e2e::PtyPair pty;
  e2e::SessionOptions first_options;
  first_options.args = OnPty(pty);
  e2e::TmuxSession first(first_options);
  // The banner must be up before the second program starts; otherwise the two would race for the
  // port and either could be the one refused.
  ASSERT_TRUE(first.WaitForScreen(kBanner)) << first.Capture();
  e2e::SessionOptions second_options;
  second_options.args = OnPty(pty);
  e2e::TmuxSession second(second_options);
  ASSERT_TRUE(second.WaitForExit()) << second.Capture();
  EXPECT_EQ(second.ExitStatus(), 1);
  EXPECT_NE(second.CaptureWithHistory().find("busy"), std::string::npos) << second.CaptureWithHistory();
}

// Members are destroyed in reverse order, so session_ goes before pty_ and the program does not
// lose its line while a test is being torn down. Keep pty_ declared first.
class OnAPty : public ::testing::Test {
 protected:
  // Does not wait for the banner, because a terminal that is too small shows a notice in its
  // place.
  void Start(int cols = 80, int rows = 25) {
    e2e::SessionOptions options;
    options.args = OnPty(pty_);
    options.cols = cols;
    options.rows = rows;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
  }
  // A fatal failure inside Start returns only from Start. session_ is assigned before that check,
  // so it can still be used here.
  void StartAndWaitForBanner() {
    Start();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  e2e::PtyPair pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(OnAPty, TypedKeysReachTheWireAndTheControllersBytesTheScreen) {
  StartAndWaitForBanner();
  session_->SendText("dir");
  session_->SendKeys({"Enter", "C-c", "BSpace", "Escape"});
  // Enter must arrive as a bare CR and Backspace as 0x08. Ctrl-C must arrive as the byte 0x03
  // instead of interrupting the program.
  EXPECT_TRUE(pty_.WaitForReceived("dir\r\x03\x08\x1b")) << pty_.Received();
  pty_.Write("Tamrind ready\r\nA> ");
  EXPECT_TRUE(session_->WaitForScreen("Tamrind ready")) << session_->Capture();
  // CP437 line drawing from the controller shows as box characters.
  pty_.Write("\xc9\xcd\xbb");
  // One byte becomes one character: 0xC9 is U+2554, 0xCD is U+2550 and 0xBB is U+2557.
  EXPECT_TRUE(session_->WaitForScreen("\u2554\u2550\u2557")) << session_->Capture();
}

TEST_F(OnAPty, CommandKeysWorkAsAltAndThroughTheCommandPrefix) {
  StartAndWaitForBanner();
  session_->SendKeys({"M-d"});  // ALT_D sends the PC's date
  EXPECT_TRUE(pty_.WaitForReceived("date ")) << pty_.Received();
  // Empties the record so that the next wait can be met only by what the next key sends.
  pty_.ClearReceived();
  session_->SendKeys({"C-a", "t"});  // Ctrl-A t is ALT_T
  EXPECT_TRUE(pty_.WaitForReceived("time ")) << pty_.Received();
  pty_.ClearReceived();
  session_->SendKeys({"C-a", "C-a"});  // one Ctrl-A for the controller
  EXPECT_TRUE(pty_.WaitForReceived("\x01")) << pty_.Received();
  session_->SendKeys({"F1"});
  EXPECT_TRUE(session_->WaitForScreen("key define")) << session_->Capture();
  session_->SendKeys({"Escape"});
  // The key define text has to be gone before the next keys are sent, so that they go to the main
  // screen. The screen is polled because it is redrawn some time after the key.
  EXPECT_TRUE(e2e::PollUntil([&] { return session_->Capture().find("key define") == std::string::npos; }, 5s))
      << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  EXPECT_EQ(session_->ExitStatus(), 0);
}

TEST_F(OnAPty, TheSetupDialogSetsTheTtysSpeedAndStopBits) {
  StartAndWaitForBanner();
  termios before = pty_.SlaveTermios();
  // Fixes the starting speed, since the steps below are relative to it.
  ASSERT_EQ(cfgetospeed(&before), static_cast<speed_t>(B38400));
  // Baud one step slower, then CR to the stop-bit field, 2 stop bits, CR.
  session_->SendKeys({"M-c", "PPage"});
  // Takes back the PPage step, so the speed is expected to be 38400 still. Of the four Enters that
  // follow, three lead to the stop bits, where NPage picks 2, and the last one finishes the
  // dialog.
  session_->SendKeys({"NPage"});
  session_->SendKeys({"Enter", "Enter", "Enter", "NPage", "Enter"});
  // Speed and stop bits are tested on the same termios, so the wait ends only when both hold
  // together.
  EXPECT_TRUE(pty_.WaitForSlaveTermios([](const termios& t) {
    return cfgetospeed(&t) == static_cast<speed_t>(B38400) && (t.c_cflag & CSTOPB);
  })) << session_->Capture();
  // Here NPage comes first, while the baud field is active, and moves one step down from 38400 to
  // 19200. The four Enters then pass through the dialog without changing anything else.
  session_->SendKeys({"M-c", "NPage", "Enter", "Enter", "Enter", "Enter"});
  EXPECT_TRUE(pty_.WaitForSlaveTermios([](const termios& t) {
    return cfgetospeed(&t) == static_cast<speed_t>(B19200);
  })) << session_->Capture();
}

TEST_F(OnAPty, ASmallTerminalShowsANoticeUntilResized) {
  Start(60, 20);
  EXPECT_TRUE(session_->WaitForScreen("Zovur needs 80x24")) << session_->Capture();
  // Sent while only the notice is visible: the line must be read all the same, and the text must
  // turn up once the terminal is large enough.
  pty_.Write("kept while small");
  session_->Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
  EXPECT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("kept while small")) << session_->Capture();
}

TEST(Zovur, ALostLineIsShownBelowTheScreenAndTheProgramRunsOn) {
  // Held by pointer so that the test can close the controller's side while the session is still
  // running.
  auto pty = std::make_unique<e2e::PtyPair>();
  e2e::SessionOptions options;
  options.args = OnPty(*pty);
  // One row more than the 25 used elsewhere, which leaves room for the message about the line.
  options.rows = 26;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  pty.reset();  // the far end goes away
  EXPECT_TRUE(session.WaitForScreen("COM1: /dev/pts/")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("unplugged")) << session.Capture();
  session.SendKeys({"M-x"});
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  // A lost line is not an error of the program: quitting afterwards still gives status 0.
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST(Zovur, ATerminalThatCannotPlaceTheCursorIsRefusedWithAMessage) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = OnPty(pty);
  // The dumb terminal type has no cursor addressing, which a full-screen program needs.
  options.term = "dumb";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 1);
  const std::string screen = session.CaptureWithHistory();
  EXPECT_NE(screen.find("zovur: the terminal type 'dumb' cannot place the cursor"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
}

TEST(Zovur, TheTerminalIsRestoredAfterSigterm) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  std::ostringstream cmd;
  // The shell outlives the program, so it can save the terminal modes on both sides of the run.
  // The semicolons let the later commands run although the program ends with a failure status, and
  // modes-same is printed only if cmp finds the two files equal.
  cmd << "stty -g > before; " << e2e::ZovurBinary().string() << " --com1 " << pty.slave_path()
      << " --com2 none; echo \"status=$?\"; stty -g > after; cmp -s before after && echo modes-same";
  options.shell_command = cmd.str();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  // The pane's own process is the shell, which has to survive to run the remaining commands, so
  // the signal goes to its child.
  pid_t zovur = ChildOf(session.PanePid());
  ASSERT_GT(zovur, 0);
  kill(zovur, SIGTERM);
  // This is the last thing the shell prints, so once it shows, the status line is on the screen
  // too.
  EXPECT_TRUE(session.WaitForScreen("modes-same")) << session.Capture();
  std::string screen = session.Capture();
  // 143 is 128 + 15, the number of SIGTERM.
  EXPECT_NE(screen.find("status=143"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;  // the shell's screen is back
}

}  // namespace
