/*
 * Takes any text with a slash for a device, without looking whether it exists; a bare ttyS0 is no
 * device name, and its hint reads /dev/ttyS0.
 */
#include "host/lines/device_names.h"

bool IsDeviceName(std::string_view text) { return text.find('/') != std::string_view::npos; }

std::string DeviceNameHint(std::string_view text) {
  return "a tty path such as /dev/" + std::string(text);
}

std::string DeviceLineUsage() {
  return "  /dev/ttyUSB0, /dev/ttyS0, /dev/pts/N   a serial device (opened raw and\n"
         "                       exclusively; low latency is asked of the serial\n"
         "                       driver where it has it, and put back at exit)\n";
}
