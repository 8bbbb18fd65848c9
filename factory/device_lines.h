// The serial device a LINE names, on the host system's own kind of port (a
// tty, a COM port). Each system supplies its opener (factory/posix,
// factory/win32); the line factory picks between it, the TCP lines and the
// simulators by the LINE's kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/lines/rs485_mode.h"
#include "host/lines/usb_identity.h"
#include "platform/serial_line.h"

// nullptr and a message for the user in *error when the line cannot be used.
// `rs485`: the driver's RS-485 mode to set, where asked.
std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path, std::function<int64_t()> now_ms,
                                           std::string* error, const std::optional<Rs485Mode>& rs485);
// The port a usb: LINE (`text`) names, found in the system's port list now
// and again whenever the line is lost and looks for it.
std::unique_ptr<SerialLine> OpenUsbLine(const UsbIdentity& identity, const std::string& text,
                                        std::function<int64_t()> now_ms, std::string* error,
                                        const std::optional<Rs485Mode>& rs485);
