// zovur --list: the serial ports of this machine, found the way the kernel
// describes them, without opening any (opening a port raises DTR, which
// resets some devices).
//
// A tty counts when sysfs shows hardware behind it (/sys/class/tty/NAME/
// device), and for UART ports only when a UART was found there (its `type`
// is not 0): a PC has 32 ttyS nodes whatever it has fitted. The driver is
// the one of the device behind the port, past the kernel's generic serial
// port layer; USB ports add vendor:product, manufacturer, product and serial
// number from their USB device. /dev/serial/by-id gives the stable name. A
// port is busy when a process holds it open (seen in /proc, as far as this
// user may look), and not accessible when this user may not open it for
// reading and writing; then the device's group is the one that gives
// access.
//
// Everything is looked up below a root folder, "" for the machine itself,
// so that tests can lay out a fake /sys, /dev and /proc.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
  std::string name;          // ttyUSB0
  std::string path;          // /dev/ttyUSB0
  std::string by_id;         // /dev/serial/by-id/usb-...; empty when none
  std::string driver;        // ftdi_sio, cdc_acm, serial, ...
  std::string usb_id;        // 0403:6001; empty for other buses
  std::string manufacturer;  // as the device reports them, where known
  std::string product;
  std::string serial;
  std::vector<std::string> holders;  // "picocom (pid 4242)"
  bool accessible = true;
  std::string group;         // the device's group, when its members may use it
};

// The ports under `root`, in natural order of their names (ttyS2 before
// ttyS10). `holders`: look in /proc for the processes that hold them.
std::vector<SerialPortInfo> FindSerialPorts(const std::string& root, bool holders = true);
// One line for a port.
std::string DescribeSerialPort(const SerialPortInfo& port);
// The whole answer of --list: one line per port, or a line saying none was
// found.
std::string SerialPortListText(const std::string& root);
// The root folder --list looks under: $ZOVUR_ROOT, or "" for the machine.
std::string SerialPortRoot();
