/*
 * Opens serial lines by device path or TCP address through the Win32 line classes, moving the
 * caller's clock into them and passing the error string on.
 */
#include "app/device_lines.h"

#include "platform/host/win32/com_line.h"
#include "platform/host/win32/winsock_line.h"

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path,
                                           std::function<int64_t()> now_ms, std::string* error) {
  return ComLine::Open(path, std::move(now_ms), error);
}

std::unique_ptr<SerialLine> OpenTcpLine(const std::string& host, uint16_t port,
                                        std::function<int64_t()> now_ms, std::string* error) {
  return WinsockLine::Open(host, port, std::move(now_ms), error);
}

// Answers null for every address, with a message that repeats host and port as a tcp: line to type
// instead.
std::unique_ptr<SerialLine> OpenRfc2217Line(const std::string& host, uint16_t port,
                                            std::function<int64_t()>, std::string* error) {
  *error = "rfc2217:" + host + ":" + std::to_string(port) +
           ": the Windows build has no RFC 2217 lines yet; tcp:" + host + ":" + std::to_string(port) +
           " reaches the server with its port's own settings";
  return nullptr;
}
