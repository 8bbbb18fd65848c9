// The real zovur binary in tmux with pty pairs as COM1 and COM2: a prepared
// Zovur.ini is echoed and used, and settings survive ALT_X and a restart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

// Binary mode keeps the CRLF pairs exactly as given. The unnamed stream closes at the end of the
// statement, so the file is complete before a session starts.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a pty's speed as another program would have left it.
void SetSpeed(const e2e::PtyPair& pty, speed_t speed) {
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
  const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  EXPECT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  close(fd);
}

// Each test gets its own folder and two pty pairs. The program runs with that folder as its
// working directory, which is where Ini() expects the file. The sessions are local to the test
// bodies, so they end before the ptys and the folder are destroyed.
class SettingsEndToEnd : public ::testing::Test {
 protected:
  e2e::SessionOptions Options() const {
    e2e::SessionOptions options;
    options.args = {"--com1", com1.slave_path(), "--com2", com2.slave_path()};
    options.cwd = dir.path();
    return options;
  }
  std::filesystem::path Ini() const { return dir.path() / "Zovur.ini"; }

  e2e::TempDir dir;
  e2e::PtyPair com1;
  e2e::PtyPair com2;
};

// In each index line the second number belongs to COM2: baud 4, parity 2, data 2 and stop 1 give
// 9600,E,7,2. The leading 1 selects COM2 as the start port.
TEST_F(SettingsEndToEnd, PreparedFileIsEchoedAndItsPortAndSettingsUsed) {
  const std::string ini =
      "1\r\n1 4\r\n0 2\r\n3 2\r\n0 1\r\nprog.bin\r\n-v\r\n\r\n\r\n\r\nlib.bin\r\n";
  WriteFile(Ini(), ini);
  e2e::TmuxSession session(Options());
  ASSERT_TRUE(session.Started()) << session.Error();

  ASSERT_TRUE(session.WaitForScreen("COM2:  9600,E,7,2")) << session.Capture();
  const std::string screen = session.Capture();
  EXPECT_NE(screen.find("Current setting:\nCOM2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("AutoRun:prog.bin -v"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ALT_F9 will auto download : lib.bin"), std::string::npos) << screen;

  // COM2's line runs at the file's speed and stop bits (a pty keeps no
  // word length or parity of its own).
  EXPECT_TRUE(com2.WaitForSlaveTermios([](const termios& t) {
    return cfgetospeed(&t) == static_cast<speed_t>(B9600) && (t.c_cflag & CSTOPB);
  }));
  session.SendText("hi");
  EXPECT_TRUE(com2.WaitForReceived("hi")) << com2.Received();

  // Ctrl-A followed by x stands in for ALT_X. The settings are written on the way out, so the exit
  // has to be awaited before the file is read.
  session.SendKeys({"C-a", "x"});
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 0);
  EXPECT_EQ(ReadFile(Ini()), ini);
}

// The first run takes 4800 and 1200 baud from the lines and saves them as indices 5 and 7. The
// second run must use the saved 1200 although COM2 has been set to 19200 in between.
TEST_F(SettingsEndToEnd, SettingsSurviveQuitAndRestart) {
  // Without a file the terminal takes over what the lines were set to.
  SetSpeed(com1, B4800);
  SetSpeed(com2, B1200);
  {
    // The inner block ends the first session before the second one starts on the same ptys.
    e2e::TmuxSession first(Options());
    ASSERT_TRUE(first.Started()) << first.Error();
    ASSERT_TRUE(first.WaitForScreen("COM1:  4800,N,8,1")) << first.Capture();
    EXPECT_EQ(first.Capture().find("Current setting:"), std::string::npos);
    first.SendKeys({"C-a", "#", "2"});  // F2
    ASSERT_TRUE(first.WaitForScreen("Input filename:")) << first.Capture();
    first.SendText("app.bin");
    first.SendKeys({"Enter"});
    ASSERT_TRUE(first.WaitForScreen("auto download the file:app.bin")) << first.Capture();
    // Switching to COM2 before quitting is what makes the first line of the saved file 1.
    first.SendKeys({"C-a", "2"});
    ASSERT_TRUE(first.WaitForScreen("COM2:  1200,N,8,1")) << first.Capture();
    first.SendKeys({"C-a", "x"});
    ASSERT_TRUE(first.WaitForExit()) << first.Capture();
  }
  EXPECT_EQ(ReadFile(Ini()), "1\r\n5 7\r\n0 0\r\n3 3\r\n0 0\r\napp.bin\r\n\r\n\r\n\r\n\r\n");

  // The file wins over what the lines say now.
  SetSpeed(com2, B19200);
  e2e::TmuxSession second(Options());
  ASSERT_TRUE(second.Started()) << second.Error();
  ASSERT_TRUE(second.WaitForScreen("COM2:  1200,N,8,1")) << second.Capture();
  EXPECT_NE(second.Capture().find("AutoRun:app.bin"), std::string::npos) << second.Capture();
  // The screen text alone would not prove this: the pty itself must have gone from 19200 back to
  // 1200.
  EXPECT_TRUE(com2.WaitForSlaveTermios(
      [](const termios& t) { return cfgetospeed(&t) == static_cast<speed_t>(B1200); }));
  second.SendKeys({"C-a", "x"});
  ASSERT_TRUE(second.WaitForExit()) << second.Capture();
}

TEST_F(SettingsEndToEnd, FailedSaveIsReportedAfterTheScreenIsReleased) {
  // A folder under the file's name makes the save fail, since a file cannot take its place.
  std::filesystem::create_directory(Ini());
  e2e::SessionOptions options = Options();
  // The command goes through a shell, so the program path and each argument are quoted. The
  // redirection keeps the error text apart from the screen in tmux.
  std::string command = "'" + e2e::ZovurBinary().string() + "'";
  for (const auto& arg : options.args) command += " '" + arg + "'";
  options.shell_command = command + " 2>err.txt";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("COM1:")) << session.Capture();
  session.SendKeys({"C-a", "x"});
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  // A failed save does not change the exit status, so the message is the sign to look for.
  EXPECT_EQ(session.ExitStatus(), 0);
  const std::string error = ReadFile(dir.path() / "err.txt");
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message comes first in the output.
  EXPECT_EQ(error.rfind("zovur: settings not saved: ", 0), 0u) << error;
  EXPECT_NE(error.find("Zovur.ini"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(Ini()));
}

}  // namespace
