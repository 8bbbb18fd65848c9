#include "factory/device_lines.h"

#include "host/lines/posix/tcp_line.h"
#include "host/lines/posix/tty_line.h"
#include "host/lines/rfc2217_line.h"

std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path,
                                           std::function<int64_t()> now_ms, std::string* error) {
  return TtyLine::Open(path, std::move(now_ms), error);
}

std::unique_ptr<SerialLine> OpenTcpLine(const std::string& host, uint16_t port,
                                        std::function<int64_t()> now_ms, std::string* error) {
  return TcpLine::Open(host, port, std::move(now_ms), error);
}

std::unique_ptr<SerialLine> OpenRfc2217Line(const std::string& host, uint16_t port,
                                            std::function<int64_t()> now_ms, std::string* error) {
  return Rfc2217Line::Over(TcpLine::Open(host, port, now_ms, error, "rfc2217"), now_ms);
}
