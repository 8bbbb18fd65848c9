// zovur: the batch commands, or the terminal on the user's terminal
// (app/terminal_main.h), ended as a stop signal from outside asks.
#include <signal.h>

#include <string>
#include <vector>

#include "app/posix/host_features.h"
#include "app/terminal_main.h"
#include "batch/batch_main.h"
#include "host/lines/posix/port_list.h"
#include "host/terminal/posix/terminal_host.h"

namespace {

struct PosixSystem {
  using Host = TerminalHost;
  using Features = HostFeatures;
  using Stop = StopRequested;

  static std::string HelpText(const CommandLine& command) { return UsageText(command.prefix) + BatchHelp(); }
  static std::string PortListText() { return SerialPortListText(SerialPortRoot()); }

  static int Stopped(const StopRequested& stop) {
    // A closed window or a stop from outside keeps the settings typed so far
    // (before the terminal is restored); SIGQUIT quits as it is.
    if (stop.signal != SIGQUIT) SaveSettingsAfterStop();
    return 128 + stop.signal;
  }

  static void End(const StopRequested* stop, Lines& lines) {
    if (stop == nullptr) return;
    // Lines put back first, then end the way the signal asked.
    for (auto& line : lines.com) line.reset();
    signal(stop->signal, SIG_DFL);
    raise(stop->signal);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsBatchCommand(argv[1])) return BatchMain(std::vector<std::string>(argv + 1, argv + argc));
  return TerminalMain<PosixSystem>(std::vector<std::string>(argv + 1, argv + argc));
}
