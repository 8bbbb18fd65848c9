// zovur --list, the real binary in tmux, against a fake /sys, /dev and /proc
// (ZOVUR_ROOT): a USB adapter is found by its name, with its stable path and
// the program that holds it.
#include <gtest/gtest.h>

#include "tests/support/fake_sys_tree.h"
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

}  // namespace
