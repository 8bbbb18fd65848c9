/*
 * Opens device and network lines on Windows, handing the caller's clock and error string to the
 * line classes; RFC 2217 is layered over a Winsock connection.
 */
#include "factory/device_lines.h"

#include "host/lines/rfc2217_line.h"
#include "host/lines/win32/com_line.h"
#include "host/lines/win32/winsock_line.h"

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path,
                                           std::function<int64_t()> now_ms, std::string* error) {
  return ComLine::Open(path, std::move(now_ms), error);
}

std::unique_ptr<SerialLine> OpenTcpLine(const std::string& host, uint16_t port,
                                        std::function<int64_t()> now_ms, std::string* error) {
  return WinsockLine::Open(host, port, std::move(now_ms), error);
}

std::unique_ptr<SerialLine> OpenRfc2217Line(const std::string& host, uint16_t port,
                                            std::function<int64_t()> now_ms, std::string* error) {
  // Both layers need the clock, so now_ms is passed without std::move: moving it in one argument
  // could leave the other an empty function.
  return Rfc2217Line::Over(WinsockLine::Open(host, port, now_ms, error, "rfc2217"), now_ms);
}
