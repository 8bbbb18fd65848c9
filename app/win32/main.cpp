// zovur.exe: the batch commands (and a line's process of one, which the
// command starts), or the terminal on the Win32 console
// (app/terminal_main.h), ended as a console program ends when its window is
// closed or Ctrl+Break typed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/terminal_main.h"
#include "app/win32/console_features.h"
#include "batch/batch_main.h"
#include "batch/line_processes.h"
#include "host/lines/win32/com_port_list.h"
#include "host/terminal/win32/console_host.h"
#include "host/terminal/win32/console_signals.h"

namespace {

constexpr int kExitStopped = 0xC000013A - 0x100000000LL;

struct Win32System {
  using Host = ConsoleHost;
  using Features = ConsoleFeatures;
  using Stop = ConsoleStop;

  static std::string HelpText(const CommandLine& command) { return UsageText(command.prefix) + BatchHelp(); }
  static std::string PortListText() { return ComPortListText(ListComPorts()); }

  static int Stopped(const ConsoleStop&) {
    // A closed window or Ctrl+Break keeps the settings typed so far.
    SaveSettingsAfterStop();
    return kExitStopped;
  }

  static void End(const ConsoleStop* stop, Lines& lines) {
    for (auto& line : lines.com) line.reset();  // ports put back
    if (stop != nullptr) StopDone();  // a closing console may now end the process
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (argc > 1 && IsBatchCommand(argv[1])) return BatchMain(args);
  if (argc > 1 && IsLineProcessCommand(argv[1])) return RunLineProcess(args);
  return TerminalMain<Win32System>(args);
}
