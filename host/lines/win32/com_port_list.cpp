#include "host/lines/win32/com_port_list.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::string Narrow(const wchar_t* text, size_t length) {
  std::string s;
  for (size_t i = 0; i < length && text[i]; ++i) s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return s;
}

int PortNumber(const std::string& name) {
  return name.size() > 3 ? std::atoi(name.c_str() + 3) : 0;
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
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    ports.push_back({Narrow(data, data_bytes / sizeof(wchar_t)), Narrow(value_name, name_length)});
  }
  RegCloseKey(key);
  return ports;
}

std::string ComPortListText(std::vector<ComPortInfo> ports) {
  if (ports.empty()) return "No serial ports found (Device Manager lists them under \"Ports (COM & LPT)\").\n";
  std::sort(ports.begin(), ports.end(), [](const ComPortInfo& a, const ComPortInfo& b) {
    return PortNumber(a.name) != PortNumber(b.name) ? PortNumber(a.name) < PortNumber(b.name) : a.name < b.name;
  });
  std::string text;
  for (const auto& p : ports) {
    std::string name = p.name;
    name.resize(std::max<size_t>(name.size() + 2, 8), ' ');
    text += name + p.device + "\n";
  }
  return text;
}
