// The terminal's own features on the Windows console: the shared ones
// (app/terminal_features.h), the rows of history above a tall screen, the
// log marker on the last row, BREAK and scripts (Ctrl-A $).
#pragma once

#include "app/terminal_features.h"
#include "app/terminal_script.h"
#include "host/terminal/win32/console_host.h"

class ConsoleFeatures : public TerminalFeatures<ConsoleHost> {
 public:
  // After the lines are attached to the machine.
  ConsoleFeatures(const CommandLine& command, ConsoleHost& host, Machine& machine);

 private:
  TerminalScript<ConsoleHost> script_;
};
