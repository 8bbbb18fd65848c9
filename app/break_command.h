// The host command BREAK (Ctrl-A !): a BREAK on the active port's line, and
// what to tell of it: sent, or why the line cannot. Each host shows the
// notice its own way.
#pragma once

#include <string>

#include "platform/machine.h"

struct BreakNotice {
  std::string marker;  // a few words for the last row
  std::string status;  // the whole story for the host row or title
};

BreakNotice SendBreakCommand(Machine& machine, int port_index);
