#include "app/terminal_features.h"

#include <cstdio>

#include "serial/port_driver.h"
#include "session/session_state.h"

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

void CloseLogs(SessionLogs& logs) {
  logs.CloseAll();
  for (const std::string& failure : logs.Failures()) std::fprintf(stderr, "zovur: %s\n", failure.c_str());
}

namespace {

// The start port's index when it has no line and no port is open; -1
// otherwise (a port is open, or the start-up has not selected one yet).
int StartPortWithoutLine(const Machine& machine) {
  const int start = StartPort == 0 ? 0 : 1;
  if (PortIsOpen(1) || PortIsOpen(2) || machine.Config().com_present[start]) return -1;
  return start;
}

}  // namespace

std::string StartPortMark(const Machine& machine) {
  const int start = StartPortWithoutLine(machine);
  return start < 0 ? std::string() : "COM" + std::to_string(start + 1) + ": no UART";
}

std::string StartPortStatus(const CommandLine& command, const Machine& machine) {
  const int start = StartPortWithoutLine(machine);
  if (start < 0) return {};
  const std::string com = "COM" + std::to_string(start + 1);
  const std::string text = com + " has no line (--com" + std::to_string(start + 1) + " none)";
  const int other = 1 - start;
  if (!machine.Config().com_present[other]) return text + "; start with --com1 LINE";
  const std::string digit = std::to_string(other + 1);
  return WithPrefix(text + ": Alt+" + digit + " or Ctrl-A " + digit + " opens COM" + digit, command.prefix);
}
