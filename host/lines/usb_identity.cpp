/*
 * Finds the one serial port that fits a USB identity given by the user. ParseUsbIdentity makes the
 * identity, LocateUsbPort fetches the system's port list, and FindUsbPort filters it with
 * UsbIdentityMatches and accepts a single hit. Ids are compared in lower case, the typed ones
 * padded to four digits first; serial numbers must match exactly, case included.
 */
#include "host/lines/usb_identity.h"

#include <algorithm>
#include <cctype>

namespace {

// 1 to 4 hex digits, as four lower-case ones.
bool HexId(std::string_view text, std::string* id) {
  if (text.empty() || text.size() > 4) return false;
  // The size check above keeps this subtraction from wrapping round. "403" starts from one zero
  // and becomes "0403".
  std::string out(4 - text.size(), '0');
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  *id = out;
  return true;
}

std::string Listing(const std::vector<UsbPort>& ports) {
  std::string text;
  for (const UsbPort& p : ports) {
    if (!p.usb_id.empty()) text += "\n  " + p.listing;
  }
  return text.empty() ? std::string("; there is no USB serial port here (is the adapter plugged in?)")
                      : "; the USB ports here:" + text;
}

}  // namespace

std::optional<UsbIdentity> ParseUsbIdentity(std::string_view text, std::string* error) {
  UsbIdentity id;
  const size_t first = text.find(':');
  // The first colon decides the form: without one the whole text is a serial number, with one the
  // part before it must be a vendor id.
  if (first == std::string_view::npos) {
    id.serial = std::string(text);
    if (id.serial.empty()) {
      *error = "usb: needs the adapter's serial number or its ids: usb:SERIAL, usb:VID:PID or "
               "usb:VID:PID:SERIAL (zovur --list shows them)";
      return std::nullopt;
    }
    return id;
  }
  // Only the first two colons separate: "0403:6001:A:B" has them at 4 and 9, so the product id is
  // 9 - 4 - 1 = 4 characters long and the serial number is "A:B".
  const size_t second = text.find(':', first + 1);
  const std::string_view vid = text.substr(0, first);
  const std::string_view pid =
      text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (!HexId(vid, &id.vid) || !HexId(pid, &id.pid)) {
    *error = "the USB ids are vendor:product in hex, as zovur --list prints them (usb:0403:6001 or "
             "usb:0403:6001:SERIAL)";
    return std::nullopt;
  }
  if (second != std::string_view::npos) {
    id.serial = std::string(text.substr(second + 1));
    if (id.serial.empty()) {
      *error = "usb:VID:PID: needs the serial number after the last colon, or no colon there";
      return std::nullopt;
    }
  }
  return id;
}

bool ParseUsbInstanceId(std::string_view id, std::string* usb_id, std::string* serial) {
  std::string upper;
  for (char c : id) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.rfind("USB\\VID_", 0) != 0 || upper.find("&MI_") != std::string::npos) return false;
  const size_t pid_at = upper.find("&PID_");
  // The search starts at 4 to skip the backslash right after "USB".
  const size_t tail = upper.find('\\', 4);
  std::string vid, pid;
  // In "USB\VID_0403&PID_6001\A50285BI" the "&PID_" is at 12, so the vendor id is the 4 characters
  // from 8. The product id starts at 17 and runs to the next '&' or backslash, whichever comes
  // first, here at 21.
  if (pid_at == std::string::npos || !HexId(std::string_view(upper).substr(8, pid_at - 8), &vid) ||
      !HexId(std::string_view(upper).substr(pid_at + 5, std::min(tail, upper.find('&', pid_at + 1)) - pid_at - 5), &pid)) {
    return false;
  }
  *usb_id = vid + ":" + pid;
  // Cut from `id` and not from `upper`, which has the same offsets, so that the serial number
  // keeps its case for the exact comparison later.
  const std::string_view last = tail == std::string::npos ? std::string_view() : id.substr(tail + 1);
  *serial = last.find('&') == std::string_view::npos ? std::string(last) : std::string();
  return true;
}

bool UsbIdentityMatches(const UsbIdentity& identity, const UsbPort& port) {
  // An identity with just a serial number skips the comparison of ids below, so ports not on USB
  // have to be ruled out here.
  if (port.usb_id.empty()) return false;
  std::string id;
  for (char c : port.usb_id) id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // ParseUsbIdentity sets both ids or neither, so testing vid covers pid as well.
  if (!identity.vid.empty() && id != identity.vid + ":" + identity.pid) return false;
  return identity.serial.empty() || port.serial == identity.serial;
}

const UsbPort* FindUsbPort(const UsbIdentity& identity, std::string_view text,
                           const std::vector<UsbPort>& ports, std::string* error) {
  std::vector<const UsbPort*> found;
  for (const UsbPort& p : ports) {
    if (UsbIdentityMatches(identity, p)) found.push_back(&p);
  }
  // The pointer goes into the caller's `ports` and holds only as long as that vector is alive and
  // unchanged.
  if (found.size() == 1) return found.front();
  const std::string name(text);
  if (found.empty()) {
    *error = name + ": no USB serial port has that identity" + Listing(ports);
    return nullptr;
  }
  std::string list;
  for (const UsbPort* p : found) list += "\n  " + p->listing;
  *error = name + ": " + std::to_string(found.size()) + " USB serial ports fit it:" + list +
           "\nName one by its serial number (usb:VID:PID:SERIAL), or by its device name";
  return nullptr;
}

std::optional<DeviceLocation> LocateUsbPort(const UsbIdentity& identity, std::string_view text,
                                            std::string* error) {
  const std::vector<UsbPort> ports = SystemUsbPorts();
  const UsbPort* port = FindUsbPort(identity, text, ports, error);
  if (port == nullptr) return std::nullopt;
  // Path and name are copied here, before `ports`, which `port` points into, is destroyed on
  // return.
  return DeviceLocation{port->path, std::string(text) + " (" + port->name + ")"};
}
