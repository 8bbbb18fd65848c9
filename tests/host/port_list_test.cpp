// Port discovery against a fake /sys, /dev and /proc laid out as the kernel
// shows a USB adapter, a USB modem-class device, a PC's fitted and empty
// UART ports and a virtual console.
#include "host/lines/posix/port_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/fake_sys_tree.h"
#include "tests/support/ordinary_user.h"

namespace {

namespace fs = std::filesystem;

const SerialPortInfo* Find(const std::vector<SerialPortInfo>& ports, const std::string& name) {
  for (const auto& p : ports) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

class PortList : public ::testing::Test {
 protected:
  e2e::FakeSysTree tree_;
};

TEST_F(PortList, FindsTheTtysWithHardwareBehindThem) {
  const auto ports = FindSerialPorts(tree_.root());
  std::vector<std::string> names;
  for (const auto& p : ports) names.push_back(p.name);
  // Not the empty UART port ttyS1, not the console tty0; ttyS10 after ttyS2.
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

TEST_F(PortList, AUsbAdapterHasItsIdsNamesAndStableName) {
  const auto ports = FindSerialPorts(tree_.root());
  const SerialPortInfo* usb = Find(ports, "ttyUSB0");
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->path, "/dev/ttyUSB0");
  EXPECT_EQ(usb->by_id, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(usb->driver, "ftdi_sio");
  EXPECT_EQ(usb->usb_id, "0403:6001");
  EXPECT_EQ(usb->manufacturer, "FTDI");
  EXPECT_EQ(usb->product, "FT232R USB UART");
  EXPECT_EQ(usb->serial, "A50285BI");
  EXPECT_EQ(usb->holders, (std::vector<std::string>{"picocom (pid 4242)"}));
  EXPECT_EQ(DescribeSerialPort(*usb),
            "/dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  "
            "driver ftdi_sio  usb 0403:6001  FTDI / FT232R USB UART  serial A50285BI  "
            "busy: held by picocom (pid 4242)");

  const SerialPortInfo* acm = Find(ports, "ttyACM0");
  ASSERT_TRUE(acm);
  EXPECT_EQ(acm->driver, "cdc_acm");
  EXPECT_EQ(acm->usb_id, "2341:0043");
  EXPECT_EQ(acm->serial, "");  // it reports none
  EXPECT_TRUE(acm->holders.empty());
}

TEST_F(PortList, AUartPortNamesTheDriverBehindTheGenericPortLayer) {
  const auto ports = FindSerialPorts(tree_.root());
  const SerialPortInfo* uart = Find(ports, "ttyS0");
  ASSERT_TRUE(uart);
  EXPECT_EQ(DescribeSerialPort(*uart), "/dev/ttyS0  driver serial");
}

// Whether a port may be opened is the kernel's answer for the user who
// asks.
std::string ListAsAnOrdinaryUser(const std::string& root) {
  return AsAnOrdinaryUser([&] { return SerialPortListText(root); });
}

std::string LineOf(const std::string& text, const std::string& path) {
  const size_t start = text.find(path + "  ");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(PortList, APortYouMayNotOpenNamesTheGroupThatMay) {
  // ttyACM0 lets only its group in: the asker is not in it (as nobody) or,
  // as its owner, kept out by the owner's bits.
  const std::string text = ListAsAnOrdinaryUser(tree_.root());
  EXPECT_NE(LineOf(text, "/dev/ttyACM0")
                .find("not accessible: members of the group '" + tree_.group() + "' may use it"),
            std::string::npos)
      << text;
  EXPECT_NE(LineOf(text, "/dev/ttyUSB0"), "");
  EXPECT_EQ(LineOf(text, "/dev/ttyUSB0").find("not accessible"), std::string::npos) << text;
}

TEST(PortListText, SaysSoWhenThereIsNone) {
  e2e::TempDir empty;
  EXPECT_NE(SerialPortListText(empty.path().string()).find("No serial ports found"),
            std::string::npos);
}

}  // namespace
