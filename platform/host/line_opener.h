// Opens the line a LineSpec names, before the screen is taken, so that any
// problem reaches the user as a plain message and a non-zero exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/command_line.h"
#include "platform/serial_line.h"

// nullptr for `none` (and *error empty), or when the line cannot be opened
// (then *error says why, naming the port: "COM1: ...").
std::unique_ptr<SerialLine> OpenLine(int index, const LineSpec& spec,
                                     std::function<int64_t()> now_ms, std::string* error);
