// zovur.exe: parse the command line, build the machine, open the lines,
// take the console, run, restore. The Windows twin of app/main.cpp: keep
// the two in step.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/line_factory.h"
#include "app/win32/console_features.h"
#include "platform/host/command_line.h"
#include "platform/host/restore_stack.h"
#include "platform/host/win32/com_port_list.h"
#include "platform/host/win32/console_host.h"
#include "platform/host/win32/console_signals.h"
#include "platform/machine.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLine = 1;
constexpr int kExitInternal = 70;
// As a console program ends when its window is closed or Ctrl+Break typed.
constexpr int kExitStopped = 0xC000013A - 0x100000000LL;

struct Lines {
  std::unique_ptr<SerialLine> com[2];
};

// Every line is opened before the console is taken, so a bad one is a
// plain message and a non-zero exit.
bool OpenLines(const CommandLine& command, ConsoleHost& host, Lines* lines) {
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

// The program itself; a stop from the console unwinds it.
int Run(bool* stopped) {
  try {
    return ZovurMain();
  } catch (const ConsoleStop&) {
    *stopped = true;
    // A closed window or Ctrl+Break keeps the settings typed so far.
    SaveSettingsAfterStop();
    return kExitStopped;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "load" || std::string(argv[1]) == "osupdate")) {
    std::fprintf(stderr, "zovur: the batch commands (load, osupdate) are not in the Windows build yet; "
                         "the terminal's ALT_E and ALT_U download the same files\n");
    return kExitUsage;
  }
  std::string error;
  auto command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!command) {
    std::fprintf(stderr, "zovur: %s\n", error.c_str());
    return kExitUsage;
  }
  if (command->help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command->version) {
    std::printf("zovur %s\n", ZOVUR_VERSION);
    return 0;
  }

  if (command->list) {
    std::fputs(ComPortListText(ListComPorts()).c_str(), stdout);
    return 0;
  }

  ConsoleHost host;
  Lines lines;
  if (!OpenLines(*command, host, &lines)) return kExitLine;

  Machine machine(host, ConfigFor(*command));
  SetCurrentMachine(&machine);
  for (int i = 0; i < 2; ++i) {
    machine.AttachLine(i, lines.com[i].get());
    host.WatchLine(i, lines.com[i].get());
  }

  ConsoleFeatures features(*command, host, machine);
  if (!features.OpenLogs(&error)) {
    std::fprintf(stderr, "zovur: %s\n", error.c_str());
    return kExitLine;
  }

  int result = 0;
  bool stopped = false;
  {
    RestoreStack restore;
    if (!host.TakeScreen(restore, &error)) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: %s\n", error.c_str());
      return kExitLine;
    }
    try {
      result = Run(&stopped);
    } catch (const std::exception& e) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: internal error: %s\n", e.what());
      return kExitInternal;
    }
  }  // the console is restored here

  features.Close();
  if (!SettingsSaveError().empty()) {
    std::fprintf(stderr, "zovur: settings not saved: %s\n", SettingsSaveError().c_str());
  }
  for (auto& line : lines.com) line.reset();  // ports put back
  if (stopped) StopDone();  // a closing console may now end the process
  return result;
}
