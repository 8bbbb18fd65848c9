// zovur: parse the command line, build the machine, open the lines, take the
// screen, run, restore.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/host_features.h"
#include "app/line_factory.h"
#include "batch/batch_main.h"
#include "platform/host/command_line.h"
#include "platform/host/port_list.h"
#include "platform/host/restore_stack.h"
#include "platform/host/terminal_host.h"
#include "platform/machine.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLine = 1;
constexpr int kExitInternal = 70;

struct Lines {
  std::unique_ptr<SerialLine> com[2];
};

// Every line is opened before the screen is taken, so a bad one is a plain
// message and a non-zero exit.
bool OpenLines(const CommandLine& command, TerminalHost& host, Lines* lines) {
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    std::string error;
    lines->com[i] = OpenLine(i, command.com[i], [&host] { return host.NowMs(); }, &error);
    if (!error.empty()) {
      std::fprintf(stderr, "zovur: %s\n", error.c_str());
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

// The program itself; a stop signal from outside unwinds it.
int Run(int* stop_signal) {
  try {
    return ZovurMain();
  } catch (const StopRequested& stop) {
    *stop_signal = stop.signal;
    // A closed window or a stop from outside keeps the settings typed so far
    // (before the terminal is restored); SIGQUIT quits as it is.
    if (stop.signal != SIGQUIT) SaveSettingsAfterStop();
    return 128 + stop.signal;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsBatchCommand(argv[1])) return BatchMain(std::vector<std::string>(argv + 1, argv + argc));
  std::string error;
  auto command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!command) {
    std::fprintf(stderr, "zovur: %s\n", error.c_str());
    return kExitUsage;
  }
  if (command->help) {
    std::fputs((UsageText() + BatchHelp()).c_str(), stdout);
    return 0;
  }
  if (command->version) {
    std::printf("zovur %s\n", ZOVUR_VERSION);
    return 0;
  }
  if (command->list) {
    std::fputs(SerialPortListText(SerialPortRoot()).c_str(), stdout);
    return 0;
  }

  TerminalHost host;
  Lines lines;
  if (!OpenLines(*command, host, &lines)) return kExitLine;

  Machine machine(host, ConfigFor(*command));
  SetCurrentMachine(&machine);
  for (int i = 0; i < 2; ++i) {
    machine.AttachLine(i, lines.com[i].get());
    host.WatchLine(i, lines.com[i].get());
  }

  HostFeatures features(*command, host, machine);
  if (!features.OpenLogs(&error)) {
    std::fprintf(stderr, "zovur: %s\n", error.c_str());
    return kExitLine;
  }

  int result = 0;
  int stop_signal = 0;
  {
    RestoreStack restore;
    if (!host.TakeScreen(restore, &error)) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: %s\n", error.c_str());
      return kExitLine;
    }
    try {
      result = Run(&stop_signal);
    } catch (const std::exception& e) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: internal error: %s\n", e.what());
      return kExitInternal;
    }
  }  // the host terminal is restored here

  features.Close();
  if (!SettingsSaveError().empty()) {
    std::fprintf(stderr, "zovur: settings not saved: %s\n", SettingsSaveError().c_str());
  }
  if (stop_signal != 0) {
    // Lines put back first, then end the way the signal asked.
    for (auto& line : lines.com) line.reset();
    signal(stop_signal, SIG_DFL);
    raise(stop_signal);
  }
  return result;
}
