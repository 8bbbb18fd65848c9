// A serial port named by the USB adapter behind it rather than by its
// device name, which changes when adapters are replugged (/dev/ttyUSB3,
// COM7): usb:SERIAL, usb:VID:PID or usb:VID:PID:SERIAL, with the ids in hex
// as --list prints them.
//
// The ports to choose from come from the system's port list (sysfs on
// Linux, the device list on Windows), the same data --list shows. A name
// must fit exactly one port: none, or more than one, is an error that lists
// the USB ports there are, and for more than one how to choose.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UsbIdentity {
  std::string vid, pid;  // four lower-case hex digits; empty: any
  std::string serial;    // as the device reports it; empty: any
  friend bool operator==(const UsbIdentity&, const UsbIdentity&) = default;
};

// The part after "usb:"; empty and a message in *error when malformed.
std::optional<UsbIdentity> ParseUsbIdentity(std::string_view text, std::string* error);

// One port of the system's list, as far as it matters here.
struct UsbPort {
  std::string path;     // what to open: /dev/ttyUSB0, COM7
  std::string name;     // how the user knows it (the same, but for a test's root)
  std::string usb_id;   // "0403:6001"; empty for ports not on USB
  std::string serial;   // empty when the device reports none
  std::string listing;  // its line of --list, for messages
};

// A Windows device instance id of a USB device, "USB\\VID_0403&PID_6001\\A50285BI":
// its "0403:6001" and serial number (empty where Windows made up the last
// part, which then holds '&'). False for other ids, and for an interface of
// a composite device (&MI_), whose serial number is its parent's.
bool ParseUsbInstanceId(std::string_view id, std::string* usb_id, std::string* serial);

bool UsbIdentityMatches(const UsbIdentity& identity, const UsbPort& port);

// The one port `identity` names (`text` is the LINE as given, for
// messages); nullptr and a message in *error for none or several.
const UsbPort* FindUsbPort(const UsbIdentity& identity, std::string_view text,
                           const std::vector<UsbPort>& ports, std::string* error);

// The ports of this system's list, USB or not (port_list.cpp,
// win32/com_port_list.cpp).
std::vector<UsbPort> SystemUsbPorts();

// Where the port a usb: LINE names is now: the device to open and the name
// to show ("usb:A50285BI (/dev/ttyUSB0)"). Empty and *error when no port,
// or more than one, fits.
struct DeviceLocation {
  std::string path;
  std::string name;
};
std::optional<DeviceLocation> LocateUsbPort(const UsbIdentity& identity, std::string_view text,
                                            std::string* error);
