// The one line factory: opens the line a LineSpec names, whichever bridge or
// simulator stands behind it. It lives where the program is wired, so that the
// host bridges and the simulators plug in side by side and neither knows the
// other. Lines are opened before the screen is taken, so that any problem
// reaches the user as a plain message and a non-zero exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "factory/line_spec.h"
#include "platform/serial_line.h"

// nullptr for `none` (and *error empty), or when the line cannot be opened
// (then *error says why, naming the port: "COM1: ...").
std::unique_ptr<SerialLine> OpenLine(int index, const LineSpec& spec,
                                     std::function<int64_t()> now_ms, std::string* error);
