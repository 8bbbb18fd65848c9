// Windows serial devices: COM1..COM255, or a device path \\.\NAME (needed
// for COM10 and up in some programs, and for ports with other names).
#include "host/lines/device_names.h"

#include <cctype>

bool IsDeviceName(std::string_view text) {
  if (text.rfind("\\\\.\\", 0) == 0) return text.size() > 4;
  if (text.size() < 4 || text.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
  }
  int number = 0;
  for (size_t i = 3; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    number = number * 10 + (text[i] - '0');
  }
  return number >= 1 && number <= 255 && text[3] != '0';
}

std::string DeviceNameHint(std::string_view) {
  return "a serial port such as COM1 or \\\\.\\COM10";
}

std::string DeviceLineUsage() {
  return "  COM1, COM3, \\\\.\\COM10   a serial port or USB adapter (opened\n"
         "                       exclusively)\n";
}
