// The terminal's own features beside the PC program, wired to the host
// commands: the screen history with its view, the host help, and the
// session logs. The PC program never knows of them; only the active port is
// read from it, for the log command. Shared by every host; each host's
// features add what only it can show.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "host/history/history_view.h"
#include "host/history/screen_history.h"
#include "host/keys/host_command.h"
#include "host/logs/session_logs.h"
#include "host/terminal/help_overlay.h"
#include "platform/machine.h"
#include "terminal/terminal_loop.h"

// The host help's lines on the session: the lines given and the logs.
std::vector<std::string> SessionState(const CommandLine& command, const SessionLogs& logs);
// When the port the terminal started on has no line (the settings file
// chose COM2, and COM2 is none now), no port is open and typed keys go
// nowhere: the last row's mark says so ("COM2: no UART") and the host row
// names the key that opens the other port. Empty while a port is open.
std::string StartPortMark(const Machine& machine);
std::string StartPortStatus(const CommandLine& command, const Machine& machine);
// Writes and closes the logs; their failures are reported on stderr.
void CloseLogs(SessionLogs& logs);

template <class HostT>
class TerminalFeatures {
 public:
  // After the lines are attached to the machine.
  TerminalFeatures(const CommandLine& command, HostT& host, Machine& machine)
      : command_(command),
        history_(static_cast<size_t>(command.scrollback)),
        view_(history_),
        help_([this] { return SessionState(command_, logs_); }, command.prefix),
        logs_(machine, [&host] { return host.NowMs(); }, command.log_time) {
    history_.Watch(machine);
    host.AddOverlay(&view_);
    host.AddOverlay(&help_);
    host.Commands().Register(HostCommand::kHistory, [this, &host] {
      if (command_.scrollback > 0) host.OpenOverlay(view_);
    });
    host.Commands().Register(HostCommand::kHelp, [this, &host] { host.OpenOverlay(help_); });
    host.Commands().Register(HostCommand::kLog, [this] { logs_.Toggle(ActivePort); });
    host.AddStatusSource([this] { return logs_.Status(); });
    host.AddStatusSource([this, &machine] { return StartPortStatus(command_, machine); });
  }
  TerminalFeatures(const TerminalFeatures&) = delete;
  TerminalFeatures& operator=(const TerminalFeatures&) = delete;

  // The logs of --log-com1 and --log-com2; false and a message when one
  // cannot be opened.
  bool OpenLogs(std::string* error) { return logs_.OpenGiven(command_.log, error); }
  void Close() { CloseLogs(logs_); }

 protected:
  CommandLine command_;
  ScreenHistory history_;
  HistoryView view_;
  HelpOverlay help_;
  SessionLogs logs_;
};
