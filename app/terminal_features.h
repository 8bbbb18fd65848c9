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
#include "host/keys/file_prompt.h"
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
// The text file Ctrl-A < types; false and a message for the host row.
bool ReadTypedFile(const std::string& path, std::string* text, std::string* error);
// Ctrl-A <: asks for a file on the host row and gives it to the key feed.
void AskForTypedFile(FilePrompt& prompt, KeyFeed& feed,
                     const std::function<void(std::string, std::string)>& notify);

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
    WireTyping(host, machine);
  }
  TerminalFeatures(const TerminalFeatures&) = delete;
  TerminalFeatures& operator=(const TerminalFeatures&) = delete;

  // The logs of --log-com1 and --log-com2; false and a message when one
  // cannot be opened.
  bool OpenLogs(std::string* error) { return logs_.OpenGiven(command_.log, error); }
  void Close() { CloseLogs(logs_); }

 protected:
  // Typed and pasted text: its pace, the echo it may wait for, Ctrl-A < and
  // the stop, and the file's progress on the host row.
  void WireTyping(HostT& host, Machine& machine) {
    KeyFeed& feed = host.Keys();
    feed.SetPace(command_.pace);
    feed.SetActivePort([] { return static_cast<int>(ActivePort); });
    feed.SetNotify([&host](std::string marker, std::string status) { host.Notify(std::move(marker), std::move(status)); });
    if (command_.pace.wait_echo) {
      machine.WatchReceived([&feed](int index, const uint8_t* data, size_t count) { feed.Received(index, data, count); });
    }
    host.AddOverlay(&file_prompt_);
    host.Commands().Register(HostCommand::kTypeFile, [this, &host, &feed] {
      AskForTypedFile(file_prompt_, feed, [&host](std::string marker, std::string status) {
        host.Notify(std::move(marker), std::move(status));
      });
      host.OpenOverlay(file_prompt_);
    });
    host.Commands().Register(HostCommand::kStopTyping, [&feed] { feed.Stop(); });
    host.AddStatusSource([&feed] { return feed.Progress(); });
  }

  CommandLine command_;
  ScreenHistory history_;
  HistoryView view_;
  HelpOverlay help_;
  SessionLogs logs_;
  FilePrompt file_prompt_;
};
