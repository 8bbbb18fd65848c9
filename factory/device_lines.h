// The lines the host system stands behind: a serial device named on the
// command line, a raw TCP connection and a device server's RFC 2217 one. Each system supplies its own
// openers (app/posix, app/win32); the line factory picks between them and
// the simulators by the LINE's kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial_line.h"

// nullptr and a message for the user in *error when the line cannot be used.
std::unique_ptr<SerialLine> OpenDeviceLine(const std::string& path,
                                           std::function<int64_t()> now_ms, std::string* error);
std::unique_ptr<SerialLine> OpenTcpLine(const std::string& host, uint16_t port,
                                        std::function<int64_t()> now_ms, std::string* error);
std::unique_ptr<SerialLine> OpenRfc2217Line(const std::string& host, uint16_t port,
                                            std::function<int64_t()> now_ms, std::string* error);
