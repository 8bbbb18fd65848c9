// How a LINE names a serial device on this system (a tty path on POSIX, a
// COM port on Windows), for the command line and its help. Each system
// supplies its own (device_names.cpp, win32/device_names.cpp).
#pragma once

#include <string>
#include <string_view>

// Whether `text` names a serial device rather than another kind of LINE.
bool IsDeviceName(std::string_view text);
// What to say instead of `text`, which is not a LINE: "a tty path such as
// /dev/TEXT".
std::string DeviceNameHint(std::string_view text);
// The --help lines for device LINEs.
std::string DeviceLineUsage();
