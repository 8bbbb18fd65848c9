// The modes end to end: the real binary in tmux, against the simulated Quel
// module and against a pty whose termios the setup dialog changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/tmux_session.h"

namespace {

std::string Sum(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned sum = 0;
  for (unsigned char c : text) sum += c;
  return {kDigits[(sum >> 4) & 0xF], kDigits[sum & 0xF]};
}

e2e::SessionOptions WithLines(const std::string& com1, const std::string& com2 = "none") {
  e2e::SessionOptions options;
  options.args = {"--com1", com1, "--com2", com2};
  return options;
}

TEST(ModesEndToEnd, LineModeTalksToTheQuelModule) {
  e2e::TmuxSession session(WithLines("quel"));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help.")) << session.Capture();
  ASSERT_TRUE(session.WaitForScreen("COM1:")) << session.Capture();

  session.SendKeys({"M-l"});
  ASSERT_TRUE(session.WaitForScreen("Change To Line Mode(For send command to QuelS)\nPC>"))
      << session.Capture();
  session.SendText("NAME");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("Quel>NAME QUELSIM-4\nPC>")) << session.Capture();
  // A first-time user asks the module what it knows.
  session.SendText("help");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("Quel>HELP NAME, VER, GET n, SET n v, ALL, CHK ON, CHK OFF, HELP\nPC>"))
      << session.Capture();

  // The module now insists on a good sum; a wrong one goes unanswered.
  session.SendText("CHK ON");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("Quel>CHK ON\nPC>")) << session.Capture();
  session.SendText("NAME00");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("Quel>TimeOut\nPC>")) << session.Capture();

  // With the terminal's checksum on, the line carries the right one.
  session.SendKeys({"M-F12"});
  ASSERT_TRUE(session.WaitForScreen("[** Checksum=1 **]\nPC>")) << session.Capture();
  session.SendText("VER");
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForScreen("Quel>VER 1.3" + Sum("VER 1.3") + "\nPC>"))
      << session.Capture();

  session.SendKeys({"M-l"});
  EXPECT_TRUE(session.WaitForScreen("Back To Normal Mode")) << session.Capture();
  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

// The line as the program finds it at start-up: 9600 8N1.
void SetSlaveTo9600(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | CS8;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  close(fd);
}

TEST(ModesEndToEnd, SetupDialogChangesTheLinesTermios) {
  e2e::PtyPair pty;
  SetSlaveTo9600(pty.slave_path());
  e2e::TmuxSession session(WithLines(pty.slave_path()));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("COM1:  9600,N,8,1")) << session.Capture();

  // 4800 baud, odd parity, 7 data bits, 2 stop bits.
  session.SendKeys({"M-c", "NPage", "Enter", "NPage", "Enter", "PPage", "Enter", "NPage"});
  ASSERT_TRUE(session.WaitForScreen("COM1:  4800,O,7,2")) << session.Capture();
  session.SendKeys({"Enter"});
  // A pty keeps the speed, the stop bits and the odd-parity flag; the kernel
  // forces it to eight bits without parity whatever is asked.
  EXPECT_TRUE(pty.WaitForSlaveTermios([](const termios& t) {
    return cfgetospeed(&t) == B4800 && (t.c_cflag & PARODD) && (t.c_cflag & CSTOPB);
  })) << "cflag 0" << std::oct << pty.SlaveTermios().c_cflag;

  // Cancelled changes never reach the line. The change is seen first, so
  // that the settings seen after Escape are the restored ones.
  session.SendKeys({"M-c", "NPage"});
  ASSERT_TRUE(session.WaitForScreen("COM1:  2400,O,7,2")) << session.Capture();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForScreen("COM1:  4800,O,7,2")) << session.Capture();
  session.SendText("x");
  ASSERT_TRUE(pty.WaitForReceived("x"));
  const termios after = pty.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), B4800);

  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

TEST(ModesEndToEnd, HelpPageComesAndGoes) {
  e2e::TmuxSession session(WithLines("none"));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help.")) << session.Capture();
  const std::string before = session.Capture();

  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitForScreen("key define")) << session.Capture();
  EXPECT_NE(session.Capture().find("[ALT_1]:select COM1"), std::string::npos);
  session.SendKeys({"Down"});
  EXPECT_TRUE(session.WaitForScreen("[CTRL_F2]: change to COM1 & COM2 two windows\n"
                                    "           TAB: toggle between COM1 and COM2 windows"))
      << session.Capture();

  session.SendKeys({"Escape"});
  EXPECT_TRUE(e2e::PollUntil([&] { return session.Capture() == before; },
                             std::chrono::seconds(5)))
      << session.Capture();
  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

}  // namespace
