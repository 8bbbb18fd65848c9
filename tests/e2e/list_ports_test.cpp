// zovur --list, the real binary in tmux, against a fake /sys, /dev and /proc
// (ZOVUR_ROOT): a USB adapter is found by its name, with its stable path and
// the program that holds it.
#include <gtest/gtest.h>

#include "tests/support/fake_sys_tree.h"
#include "tests/support/pane_cells.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

TEST(ListPorts, FindsTheUsbAdapterByItsName) {
  e2e::FakeSysTree tree;
  e2e::SessionOptions options;
  options.args = {"--list"};
  options.env = {"ZOVUR_ROOT=" + tree.root()};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 0);
  const std::string screen = session.Capture();
  const size_t usb = screen.find("/dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI");
  ASSERT_NE(usb, std::string::npos) << screen;
  const std::string line = screen.substr(usb, screen.find('\n', usb) - usb);
  EXPECT_NE(line.find("FT232R USB UART"), std::string::npos) << line;
  EXPECT_NE(line.find("usb 0403:6001"), std::string::npos) << line;
  EXPECT_NE(line.find("busy: held by picocom (pid 4242)"), std::string::npos) << line;
  EXPECT_NE(screen.find("/dev/ttyS0  driver serial"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("/dev/ttyS1 "), std::string::npos) << screen;  // no UART there
  EXPECT_EQ(screen.find("/dev/tty0"), std::string::npos) << screen;
}

// Strings from the device and a process name are anyone's to choose; with
// escape sequences in them (a title change, clear screen, red ink) none
// reaches the terminal: they are shown as text.
TEST(ListPorts, EscapeSequencesInDeviceStringsAndProcessNamesAreShownNotActedOn) {
  e2e::FakeAdapterStrings strings;
  strings.manufacturer = "\x1b]2;owned\x07";
  strings.product = "\x1b[2J\x1b[31mRED";
  strings.serial = "\x9b" "1;1H";
  strings.holder = "evil\x1b[H\x1b[J";
  e2e::FakeSysTree tree(strings);
  e2e::SessionOptions options;
  // What the program prints, as it wrote it, beside what the pane shows.
  options.shell_command = "ZOVUR_ROOT=" + tree.root() + " " + e2e::ZovurBinary().string() +
                          " --list | tee out.txt";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  const std::string written = ReadFile(session.Cwd() / "out.txt");
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_EQ(written.find('\x07'), std::string::npos) << written;
  EXPECT_EQ(written.find('\x9b'), std::string::npos) << written;
  EXPECT_NE(written.find("\\x1b]2;owned\\x07 / \\x1b[2J\\x1b[31mRED  serial \\x9b1;1H  "
                         "busy: held by evil\\x1b[H\\x1b[J (pid 4242)"),
            std::string::npos)
      << written;
  // The pane was not cleared, its title not changed, no ink turned red.
  const std::string screen = session.Capture();
  EXPECT_NE(screen.find("\\x1b[2J\\x1b[31mRED"), std::string::npos) << screen;
  EXPECT_EQ(session.Tmux({"display-message", "-p", "#{pane_title}"}).find("owned"), std::string::npos);
  for (const auto& row : session.CaptureCells()) {
    for (const auto& cell : row) ASSERT_EQ(cell.fg, -1) << "coloured ink\n" << screen;
  }
}

}  // namespace
