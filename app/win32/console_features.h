// The terminal's own features beside the PC program on the Windows console,
// wired to the host commands: the screen history with its view, the host
// help, and the session logs. The Windows twin of app/host_features (keep
// the two in step); a tall console shows no history above the screen.
#pragma once

#include <string>

#include "platform/host/command_line.h"
#include "platform/host/help_overlay.h"
#include "platform/host/history_view.h"
#include "platform/host/screen_history.h"
#include "platform/host/session_logs.h"
#include "platform/host/win32/console_host.h"
#include "platform/machine.h"

class ConsoleFeatures {
 public:
  // After the lines are attached to the machine.
  ConsoleFeatures(const CommandLine& command, ConsoleHost& host, Machine& machine);
  // The logs of --log-com1 and --log-com2; false and a message when one
  // cannot be opened.
  bool OpenLogs(std::string* error);
  // Writes and closes the logs; their failures are reported on stderr.
  void Close();

 private:
  CommandLine command_;
  ScreenHistory history_;
  HistoryView view_;
  HelpOverlay help_;
  SessionLogs logs_;
};
