/*
 * Builds the list of serial ports from two sources joined on the COM name. The SERIALCOMM registry
 * key decides which ports are listed; the present devices of the ports class only add a USB id and
 * serial number. A source that cannot be read adds nothing and reports no error, so a port without
 * a match still appears, with its USB fields empty. Both the printed list and the USB port table
 * take their text from DescribeComPort.
 */
#include "host/lines/win32/com_port_list.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "host/base/visible_text.h"
#include "host/lines/usb_identity.h"

namespace {

// Stops at a zero or at `length`, whichever comes first, because registry strings need not be
// terminated. Each UTF-16 unit outside ASCII becomes one question mark.
std::string Narrow(const wchar_t* text, size_t length) {
  std::string s;
  for (size_t i = 0; i < length && text[i]; ++i) s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return s;
}

// COM12 gives 12. A name of three characters or fewer, or with no digits after the third, gives 0
// and so sorts first.
int PortNumber(const std::string& name) {
  return name.size() > 3 ? std::atoi(name.c_str() + 3) : 0;
}

// The device class "Ports (COM & LPT)".
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string InstanceId(DEVINST device) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  // The buffer is one character longer than the length passed, so the id always ends in a zero. A
  // failure gives an empty string.
  if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return Narrow(id, MAX_DEVICE_ID_LEN);
}

// The USB identity of a port: from its own instance id, or the first of the
// devices above it that has one.
void UsbIdentityOf(DEVINST device, ComPortInfo* port) {
  // Depth 0 is the port itself, so at most three devices above it are tried.
  for (int depth = 0; depth < 4; ++depth) {
    if (ParseUsbInstanceId(InstanceId(device), &port->usb_id, &port->serial)) return;
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) return;
    device = parent;
  }
}

// COM name -> its USB identity, for the ports on USB.
std::map<std::string, ComPortInfo> UsbPortsByName() {
  std::map<std::string, ComPortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = {};
    // One character is held back from the size, so the zeroed buffer stays terminated whatever the
    // registry holds.
    DWORD bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    ComPortInfo port;
    port.name = Narrow(name, bytes / sizeof(wchar_t));
    UsbIdentityOf(info.DevInst, &port);
    // Ports on other buses are left out, so a name missing from the map means no USB identity.
    if (!port.usb_id.empty()) ports[port.name] = port;
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

}  // namespace

std::vector<ComPortInfo> ListComPorts() {
  std::vector<ComPortInfo> ports;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t value_name[256];
    DWORD name_length = 256;
    wchar_t data[256];
    DWORD data_bytes = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, i, value_name, &name_length, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &data_bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A value that is not a string, or does not fit the buffers, is passed over and the listing
    // goes on.
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    // The size is in bytes and usually counts the terminator: COM3 comes as 10 bytes, or 5
    // characters, and Narrow stops after 4.
    ports.push_back({Narrow(data, data_bytes / sizeof(wchar_t)), Narrow(value_name, name_length), {}, {}});
  }
  RegCloseKey(key);
  const auto usb = UsbPortsByName();
  for (ComPortInfo& port : ports) {
    if (auto i = usb.find(port.name); i != usb.end()) {
      port.usb_id = i->second.usb_id;
      port.serial = i->second.serial;
    }
  }
  return ports;
}

std::string DescribeComPort(const ComPortInfo& port) {
  std::string line = port.name;
  // Pads the name to 8 columns but leaves at least two blanks: COM3 is filled to 8, a name of 8
  // characters to 10.
  line.resize(std::max<size_t>(line.size() + 2, 8), ' ');
  line += port.device;
  if (!port.usb_id.empty()) line += "  usb " + port.usb_id;
  if (!port.serial.empty()) line += "  serial " + port.serial;
  // A device's strings are its own to choose.
  return VisibleText(line);
}

std::vector<UsbPort> SystemUsbPorts() {
  std::vector<UsbPort> ports;
  for (const ComPortInfo& p : ListComPorts()) ports.push_back({p.name, p.name, p.usb_id, p.serial, DescribeComPort(p)});
  return ports;
}

std::string ComPortListText(std::vector<ComPortInfo> ports) {
  if (ports.empty()) return "No serial ports found (Device Manager lists them under \"Ports (COM & LPT)\").\n";
  // Sorting by number puts COM2 before COM10, which plain text order would not; equal numbers go
  // by name. The vector is a copy, so the caller's order stays.
  std::sort(ports.begin(), ports.end(), [](const ComPortInfo& a, const ComPortInfo& b) {
    return PortNumber(a.name) != PortNumber(b.name) ? PortNumber(a.name) < PortNumber(b.name) : a.name < b.name;
  });
  std::string text;
  for (const auto& p : ports) text += DescribeComPort(p) + "\n";
  return text;
}
