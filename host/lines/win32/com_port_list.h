// zovur.exe --list: the serial ports Windows knows (the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM, as Device Manager's "Ports (COM & LPT)"
// has them), without opening any: opening a port raises DTR, which resets
// some devices. A port on a USB adapter adds the adapter's vendor:product
// and serial number, from the device list's instance ids (the port's own,
// or the USB device's above it: an FTDI port or a composite device's
// interface names no serial number of its own).
#pragma once

#include <string>
#include <vector>

struct ComPortInfo {
  std::string name;    // COM3
  std::string device;  // \Device\VCP0: the driver's name for it
  std::string usb_id;  // 0403:6001; empty for other buses
  std::string serial;  // the USB device's serial number, where it has one
};

std::vector<ComPortInfo> ListComPorts();
// One port a line, "COM3  \Device\VCP0  usb 0403:6001  serial A50285BI",
// in number order; a line that says so when there is none.
std::string ComPortListText(std::vector<ComPortInfo> ports);
// One port's line of the list.
std::string DescribeComPort(const ComPortInfo& port);
