// usb: LINEs: the forms a user writes, the instance ids Windows gives USB
// devices, and the choice among the ports of a fake /sys laid out as the
// kernel shows USB adapters (the same data --list reads).
#include "host/lines/usb_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "factory/line_spec.h"
#include "tests/support/fake_sys_tree.h"

namespace {

TEST(UsbIdentity, TheFormsOfAUsbLine) {
  // Texts as they stand after the "usb:" prefix, with the vendor, product and serial expected.
  // Without a colon the whole text is a serial number. Ids are padded to four digits and put in
  // lower case, so 403 becomes 0403 and 1A86 becomes 1a86. Everything after the second colon is
  // the serial, further colons included.
  const struct {
    const char* text;
    UsbIdentity id;
  } good[] = {
      {"A50285BI", {"", "", "A50285BI"}},
      {"0403:6001", {"0403", "6001", ""}},
      {"403:6001:A50285BI", {"0403", "6001", "A50285BI"}},
      {"1A86:7523", {"1a86", "7523", ""}},
      {"0403:6001:serial:with:colons", {"0403", "6001", "serial:with:colons"}},
  };
  for (const auto& c : good) {
    std::string error;
    auto id = ParseUsbIdentity(c.text, &error);
    ASSERT_TRUE(id) << c.text << ": " << error;
    EXPECT_EQ(*id, c.id) << c.text;
  }
  // Each text must be refused with its own reason. A colon with nothing after it is an error, not
  // a shorter form: "0403:6001:" does not fall back to matching by ids alone.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"", "usb: needs the adapter's serial number or its ids"},
      {"0403:", "the USB ids are vendor:product in hex"},
      {"x403:6001", "the USB ids are vendor:product in hex"},
      {"04031:6001", "the USB ids are vendor:product in hex"},
      {"0403:6001:", "needs the serial number after the last colon"},
  };
  for (const auto& c : bad) {
    std::string error;
    EXPECT_FALSE(ParseUsbIdentity(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

TEST(UsbIdentity, IsALineKindOfItsOwn) {
  std::string error;
  auto spec = ParseLineSpec("usb:0403:6001:A50285BI", &error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->kind, LineSpec::Kind::kUsb);
  // The prefix is gone from the parsed identity, and the rest is split as ParseUsbIdentity does
  // it.
  EXPECT_EQ(spec->usb, (UsbIdentity{"0403", "6001", "A50285BI"}));
  EXPECT_FALSE(ParseLineSpec("usb:12345:1", &error));
  // Searching backwards from position 0 can only match at the start, so this checks that the
  // message opens with the whole LINE in quotes. The five digits of 12345 are what make it fail.
  EXPECT_EQ(error.rfind("'usb:12345:1': the USB ids", 0), 0u) << error;
}

// Only an id that names the USB device itself is accepted; interface, driver bus and ACPI ids
// return false. The prefix is matched in either case, and a last part that Windows made up, such
// as 5&2A4F3B1&0&2, gives an empty serial.
TEST(UsbIdentity, WindowsInstanceIds) {
  const struct {
    const char* id;
    bool usb;
    const char* usb_id;
    const char* serial;
  } cases[] = {
      {"USB\\VID_0403&PID_6001\\A50285BI", true, "0403:6001", "A50285BI"},
      {"usb\\vid_1a86&pid_7523\\5&2A4F3B1&0&2", true, "1a86:7523", ""},  // no serial: Windows made one up
      {"USB\\VID_2341&PID_0043&MI_00\\6&3A1B2C&0&0000", false, "", ""},  // an interface: ask its parent
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", false, "", ""},     // the driver's bus: ask its parent
      {"ACPI\\PNP0501\\1", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string usb_id, serial;
    EXPECT_EQ(ParseUsbInstanceId(c.id, &usb_id, &serial), c.usb) << c.id;
    // For a refused id only the return value is checked, not what the two strings hold.
    if (!c.usb) continue;
    EXPECT_EQ(usb_id, c.usb_id) << c.id;
    EXPECT_EQ(serial, c.serial) << c.id;
  }
}

// Points the port lookup at a fake device tree through ZOVUR_ROOT. The tree is a member, so it
// exists before SetUp and outlives TearDown.
class UsbPorts : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ZOVUR_ROOT", tree_.root().c_str(), 1); }
  // The environment belongs to the whole process, so the variable must go again or later tests
  // would look into a deleted tree.
  void TearDown() override { unsetenv("ZOVUR_ROOT"); }
  std::optional<DeviceLocation> Locate(const std::string& text, std::string* error) {
    // Drops the four characters of "usb:", so each text passed in must start with them. The full
    // text still goes to LocateUsbPort, which uses it in names and messages.
    auto id = ParseUsbIdentity(text.substr(4), error);
    if (!id) return std::nullopt;
    return LocateUsbPort(*id, text, error);
  }
  e2e::FakeSysTree tree_;
};

TEST_F(UsbPorts, AnIdentityThatFitsOnePortOpensIt) {
  // The tree already holds ttyUSB0 and ttyACM0. The new adapter shares vendor 0403 with ttyUSB0
  // but has another product and serial, so each identity below still fits exactly one port.
  tree_.PlugUsbAdapter("ttyUSB1", "1-4", "0403", "6015", "FT9X1Q2Z");
  for (const auto& [text, path] : {std::pair{"usb:A50285BI", "/dev/ttyUSB0"},
                                   std::pair{"usb:0403:6015", "/dev/ttyUSB1"},
                                   std::pair{"usb:0403:6001:A50285BI", "/dev/ttyUSB0"},
                                   std::pair{"usb:2341:0043", "/dev/ttyACM0"}}) {
    std::string error;
    auto where = Locate(text, &error);
    ASSERT_TRUE(where) << text << ": " << error;
    // The path to open carries the fake root, while the name shown to the user has the plain /dev
    // path.
    EXPECT_EQ(where->path, tree_.root() + path) << text;
    EXPECT_EQ(where->name, std::string(text) + " (" + path + ")");
  }
}

TEST_F(UsbPorts, NoMatchListsTheUsbPortsThereAre) {
  std::string error;
  EXPECT_FALSE(Locate("usb:0403:6010", &error));
  // The whole message is compared, so the order of the ports, the spacing and the missing newline
  // at the end all count. ttyACM0 has no by-id link, and that column is left out for it.
  EXPECT_EQ(error,
            "usb:0403:6010: no USB serial port has that identity; the USB ports here:\n"
            "  /dev/ttyACM0  driver cdc_acm  usb 2341:0043  Arduino (www.arduino.cc)\n"
            "  /dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0  driver ftdi_sio  "
            "usb 0403:6001  FTDI / FT232R USB UART  serial A50285BI");
}

TEST_F(UsbPorts, MoreThanOneMatchListsThemAndSaysHowToChoose) {
  // Same vendor and product as ttyUSB0, so only the serial number can tell the two apart.
  tree_.PlugUsbAdapter("ttyUSB1", "1-4", "0403", "6001", "B7771234");
  std::string error;
  EXPECT_FALSE(Locate("usb:0403:6001", &error));
  EXPECT_NE(error.find("usb:0403:6001: 2 USB serial ports fit it:\n  /dev/ttyUSB0  "), std::string::npos) << error;
  EXPECT_NE(error.find("\n  /dev/ttyUSB1  driver ftdi_sio  usb 0403:6001  USB Serial  serial B7771234\n"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("Name one by its serial number (usb:VID:PID:SERIAL)"), std::string::npos) << error;
  // The serial number tells them apart.
  EXPECT_TRUE(Locate("usb:0403:6001:B7771234", &error)) << error;
}

TEST(UsbPortsNone, NoUsbPortAtAllSaysSo) {
  // An empty directory takes the place of the fixture's tree, which comes with USB ports already
  // in it.
  e2e::TempDir empty;
  setenv("ZOVUR_ROOT", empty.path().c_str(), 1);
  std::string error;
  auto id = ParseUsbIdentity("A50285BI", &error);
  EXPECT_FALSE(LocateUsbPort(*id, "usb:A50285BI", &error));
  // With nothing to list, the message ends in a hint about the plug where the list of ports would
  // stand.
  EXPECT_EQ(error, "usb:A50285BI: no USB serial port has that identity; there is no USB serial port here (is the "
                   "adapter plugged in?)");
}

}  // namespace
