// usb: LINEs in the real binary, against a fake /sys and /dev (ZOVUR_ROOT)
// whose adapters' device nodes are links to ptys the test plays the
// controller on: the port is found by its identity and shown with its
// device, it is found again when replugged under another name, and a name
// that fits no port or several ends the program with the list before the
// screen is taken.
#include <gtest/gtest.h>

#include "tests/support/fake_sys_tree.h"
#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

class UsbLine : public ::testing::Test {
 protected:
  std::unique_ptr<e2e::TmuxSession> Start(const std::string& line, int rows = 26) {
    e2e::SessionOptions options;
    options.args = {"--com1", line, "--com2", "none"};
    options.env = {"ZOVUR_ROOT=" + tree_.root()};
    options.rows = rows;
    return std::make_unique<e2e::TmuxSession>(options);
  }
  e2e::FakeSysTree tree_;
};

TEST_F(UsbLine, IsFoundByItsSerialNumberAndFollowedAcrossAReplug) {
  auto pty = std::make_unique<e2e::PtyPair>();
  tree_.PlugUsbAdapter("ttyUSB3", "1-4", "1a86", "7523", "CAB1NET7", pty->slave_path());
  auto session = Start("usb:CAB1NET7");
  ASSERT_TRUE(session->WaitForScreen(kBanner)) << session->Capture();
  EXPECT_TRUE(session->WaitForScreen("COM1: usb:CAB1NET7 (/dev/ttyUSB3)")) << session->Capture();
  session->SendText("first");
  EXPECT_TRUE(pty->WaitForReceived("first")) << pty->Received();

  // Unplugged: the kernel takes the tty away, then the far end is gone.
  tree_.Unplug("ttyUSB3", "1-4");
  pty.reset();
  EXPECT_TRUE(session->WaitForScreen("usb:CAB1NET7 (/dev/ttyUSB3) unplugged; waiting for it to return"))
      << session->Capture();
  // Plugged in again on another USB port, under another name.
  pty = std::make_unique<e2e::PtyPair>();
  tree_.PlugUsbAdapter("ttyUSB0a", "1-5", "1a86", "7523", "CAB1NET7", pty->slave_path());
  EXPECT_TRUE(session->WaitForScreen("COM1: usb:CAB1NET7 (/dev/ttyUSB0a)")) << session->Capture();
  pty->Write("back on a new name");
  EXPECT_TRUE(session->WaitForScreen("back on a new name")) << session->Capture();
  session->SendText("second");
  EXPECT_TRUE(pty->WaitForReceived("second")) << pty->Received();
}

TEST_F(UsbLine, NoMatchListsTheUsbPortsAndEndsWithStatusOne) {
  auto session = Start("usb:0403:6010");
  ASSERT_TRUE(session->WaitForExit()) << session->Capture();
  EXPECT_EQ(session->ExitStatus(), 1);
  const std::string screen = session->Capture();
  EXPECT_NE(screen.find("zovur: COM1: usb:0403:6010: no USB serial port has that identity; the USB ports here:"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  /dev/ttyUSB0  /dev/serial/by-id/usb-FTDI"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  /dev/ttyACM0  driver cdc_acm  usb 2341:0043"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
}

TEST_F(UsbLine, SeveralMatchesListThemAndSayHowToChoose) {
  tree_.PlugUsbAdapter("ttyUSB1", "1-4", "0403", "6001", "B7771234");
  auto session = Start("usb:0403:6001");
  ASSERT_TRUE(session->WaitForExit()) << session->Capture();
  EXPECT_EQ(session->ExitStatus(), 1);
  const std::string screen = session->Capture();
  EXPECT_NE(screen.find("zovur: COM1: usb:0403:6001: 2 USB serial ports fit it:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  /dev/ttyUSB1  driver ftdi_sio  usb 0403:6001  USB Serial  serial B7771234"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Name one by its serial number (usb:VID:PID:SERIAL)"), std::string::npos) << screen;
}

}  // namespace

namespace {

// RS-485 mode is the driver's: a pty has none, so the program ends before
// the screen is taken.
TEST(Rs485, APtyRefusesBeforeTheScreenIsTaken) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none", "--rs485-com1", "rts-after-send,after=2"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 1);
  const std::string screen = session.Capture();
  EXPECT_NE(screen.find("zovur: COM1: " + pty.slave_path() + ": the driver refused RS-485 mode ("), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("a pty has none"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
}

}  // namespace
