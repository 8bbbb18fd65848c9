#include "app/win32/console_features.h"

#include <cstdio>

#include "terminal/terminal_loop.h"

namespace {

std::vector<std::string> SessionState(const CommandLine& command, const SessionLogs& logs) {
  auto text = [](const LineSpec& spec) { return spec.kind == LineSpec::Kind::kNone ? std::string("none") : spec.text; };
  std::string state = "Logs:";
  for (int i = 0; i < 2; ++i) {
    state += "  COM" + std::to_string(i + 1) + " ";
    state += logs.On(i) ? "on (" + logs.Path(i) + ")" : "off";
  }
  return {"Lines: COM1 " + text(command.com[0]) + "   COM2 " + text(command.com[1]), state};
}

}  // namespace

ConsoleFeatures::ConsoleFeatures(const CommandLine& command, ConsoleHost& host, Machine& machine)
    : command_(command),
      history_(static_cast<size_t>(command.scrollback)),
      view_(history_),
      help_([this] { return SessionState(command_, logs_); }),
      logs_(machine, [&host] { return host.NowMs(); }, command.log_time) {
  history_.Watch(machine);
  host.AddOverlay(&view_);
  host.AddOverlay(&help_);
  host.Commands().Register(HostCommand::kHistory, [this, &host] {
    if (command_.scrollback > 0) host.OpenOverlay(view_);
  });
  host.Commands().Register(HostCommand::kHelp, [this, &host] { host.OpenOverlay(help_); });
  host.Commands().Register(HostCommand::kLog, [this] { logs_.Toggle(ActivePort); });
  host.Commands().Register(HostCommand::kBreak, [&host, &machine] {
    const std::string com = "COM" + std::to_string(ActivePort + 1);
    SerialLine* line = machine.Line(ActivePort);
    std::string why = "no line stands behind it";
    if (line != nullptr && line->SendBreak(&why)) {
      host.Notify(com + ": BREAK sent (" + std::to_string(kBreakMs) + " ms)");
    } else {
      host.Notify(com + ": no BREAK sent: " + why);
    }
  });
  host.AddStatusSource([this] { return logs_.Status(); });
}

bool ConsoleFeatures::OpenLogs(std::string* error) { return logs_.OpenGiven(command_.log, error); }

void ConsoleFeatures::Close() {
  logs_.CloseAll();
  for (const std::string& failure : logs_.Failures()) std::fprintf(stderr, "zovur: %s\n", failure.c_str());
}
