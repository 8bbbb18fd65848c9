/*
 * Joins the host's own extras to the terminal: the constructor hooks history, its view, help, logs
 * and BREAK into the host's overlays, commands, status and marker sources. From then on the host
 * reaches them through callbacks that hold `this`, so the object has to stay in place while the
 * host can call them. OpenLogs and Close open and end the session's logs.
 */
#include "app/host_features.h"

#include <cstdio>

#include "app/break_command.h"
#include "terminal/terminal_loop.h"

namespace {

std::vector<std::string> SessionState(const CommandLine& command, const SessionLogs& logs) {
  std::string lines = "Lines: COM1 " + (command.com[0].kind == LineSpec::Kind::kNone ? "none" : command.com[0].text) +
                      "   COM2 " + (command.com[1].kind == LineSpec::Kind::kNone ? "none" : command.com[1].text);
  std::string state = "Logs:";
  for (int i = 0; i < 2; ++i) {
    state += "  COM" + std::to_string(i + 1) + " ";
    state += logs.On(i) ? "on (" + logs.Path(i) + ")" : "off";
  }
  return {lines, state};
}

}  // namespace

HostFeatures::HostFeatures(const CommandLine& command, TerminalHost& host, Machine& machine)
    : command_(command),
      history_(static_cast<size_t>(command.scrollback)),
      view_(history_),
      help_([this] { return SessionState(command_, logs_); }),
      logs_(machine, [&host] { return host.NowMs(); }, command.log_time) {
  history_.Watch(machine);
  host.WatchScreen([this](const ScreenImage& image) { history_.Observe(image); });
  host.AddOverlay(&view_);
  host.AddOverlay(&help_);
  // With no history the host gets no source for rows above the screen. Otherwise the open view
  // answers for them, and a closed one leaves it to the newest history.
  if (command.scrollback > 0) {
    host.ShowHistoryAbove([this](const ScreenImage& image, int k, uint16_t* cells) {
      return view_.IsOpen() ? view_.LineAbove(k, cells) : NewestHistoryAbove(history_, image, k, cells);
    });
  }
  // Registered even with --scrollback 0, where it does nothing.
  host.Commands().Register(HostCommand::kHistory, [this, &host] {
    if (command_.scrollback > 0) host.OpenOverlay(view_);
  });
  host.Commands().Register(HostCommand::kHelp, [this, &host] { host.OpenOverlay(help_); });
  // ActivePort is read when the command runs, not here.
  host.Commands().Register(HostCommand::kLog, [this] { logs_.Toggle(ActivePort); });
  host.Commands().Register(HostCommand::kBreak,
                           [&host, &machine] { SendBreakCommand(host, machine, ActivePort); });
  host.AddStatusSource([this] { return logs_.Status(); });
  host.AddMarkerSource([this] { return logs_.Marker(); });
}

bool HostFeatures::OpenLogs(std::string* error) { return logs_.OpenGiven(command_.log, error); }

void HostFeatures::Close() {
  // Closed first, so that failures noted while closing are printed too.
  logs_.CloseAll();
  for (const std::string& failure : logs_.Failures()) std::fprintf(stderr, "zovur: %s\n", failure.c_str());
}
