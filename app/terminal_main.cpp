/*
 * Opens both ports' lines and derives the machine's configuration from the same command line.
 */
#include "app/terminal_main.h"

#include "factory/line_factory.h"

bool OpenLines(const CommandLine& command, std::function<int64_t()> now_ms, Lines* lines) {
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    std::string error;
    lines->com[i] = OpenLine(i, command.com[i], now_ms, &error);
    // The message decides, not the pointer; the loop goes on, so both ports' errors are told at
    // once.
    if (!error.empty()) {
      std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
      ok = false;
    }
  }
  return ok;
}

MachineConfig ConfigFor(const CommandLine& command) {
  MachineConfig config;
  for (int i = 0; i < 2; ++i) config.com_present[i] = command.com[i].kind != LineSpec::Kind::kNone;
  config.monochrome = command.mono;
  return config;
}
