/*
 * Opens local serial devices as TtyLine, from a fixed path or from a callable that finds the port
 * by its USB identity.
 */
#include "factory/device_lines.h"

#include "host/lines/posix/tty_line.h"

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path, std::function<int64_t()> now_ms,
                                           std::string* error, const std::optional<Rs485Mode>& rs485) {
  return TtyLine::Open(path, std::move(now_ms), error, rs485);
}

std::unique_ptr<SerialLine> OpenUsbLine(const UsbIdentity& identity, const std::string& text,
                                        std::function<int64_t()> now_ms, std::string* error,
                                        const std::optional<Rs485Mode>& rs485) {
  // The lambda captures identity and text by value, so it stays usable even after the caller's
  // references have ended.
  return TtyLine::Open(
      [identity, text](std::string* why) { return LocateUsbPort(identity, text, why); }, std::move(now_ms),
      error, rs485);
}
