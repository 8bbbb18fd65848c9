// The terminal's own features on the POSIX terminal host: the shared ones
// (app/terminal_features.h), the rows of history above a tall screen, the
// log's and the shares' marker on the last row, BREAK and scripts (Ctrl-A $).
#pragma once

#include "app/terminal_features.h"
#include "app/terminal_script.h"
#include "host/terminal/posix/terminal_host.h"

class HostFeatures : public TerminalFeatures<TerminalHost> {
 public:
  // After the lines are attached to the machine.
  HostFeatures(const CommandLine& command, TerminalHost& host, Machine& machine);

 private:
  TerminalScript<TerminalHost> script_;
};
