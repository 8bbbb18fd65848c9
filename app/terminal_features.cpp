#include "app/terminal_features.h"

#include <cstdio>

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
