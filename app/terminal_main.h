// The terminal program's main, the same on every system: parse the command
// line, answer --help, --version and --list, open the lines, build the
// machine, take the screen, run, restore. A system gives its host, its
// features, how a stop from outside is caught and how the process then ends.
//
// `System` provides:
//   using Host, Features, Stop;          the host, its features, the stop thrown out of the program
//   static std::string HelpText(const CommandLine&);  what --help prints
//   static std::string PortListText();   what --list prints
//   static int Stopped(const Stop&);     the exit status after a stop (settings kept as it asks)
//   static void End(const Stop*, Lines&);  after the screen is restored: the lines put back and,
//                                          after a stop, the process ended as it asks
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/host_settings.h"
#include "host/base/visible_text.h"
#include "host/base/restore_stack.h"
#include "platform/machine.h"
#include "platform/serial_line.h"
#include "script/script_engine.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"

inline constexpr int kExitUsage = 2;
inline constexpr int kExitLine = 1;
inline constexpr int kExitInternal = 70;

struct Lines {
  std::unique_ptr<SerialLine> com[2];
};

// Every line is opened before the screen is taken, so a bad one is a plain
// message and a non-zero exit.
bool OpenLines(const CommandLine& command, std::function<int64_t()> now_ms, Lines* lines);
MachineConfig ConfigFor(const CommandLine& command);

template <class System>
int TerminalMain(const std::vector<std::string>& args) {
  std::string error;
  auto command = ParseWithHostSettings(args, &error);
  if (!command) {
    std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
    return kExitUsage;
  }
  if (command->help) {
    std::fputs(System::HelpText(*command).c_str(), stdout);
    return 0;
  }
  if (command->version) {
    std::printf("zovur %s\n", ZOVUR_VERSION);
    return 0;
  }
  if (command->list) {
    std::fputs(System::PortListText().c_str(), stdout);
    return 0;
  }

  // A script that cannot be read or does not compile is told before the
  // screen is taken.
  if (!command->script.empty()) {
    auto source = ReadScriptFile(command->script, &error);
    if (!source || !CheckScript(*source, command->script, &error)) {
      std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
      return kExitUsage;
    }
  }

  typename System::Host host;
  host.SetPrefix(command->prefix);
  Lines lines;
  if (!OpenLines(*command, [&host] { return host.NowMs(); }, &lines)) return kExitLine;

  Machine machine(host, ConfigFor(*command));
  SetCurrentMachine(&machine);
  for (int i = 0; i < 2; ++i) {
    machine.AttachLine(i, lines.com[i].get());
    host.WatchLine(i, lines.com[i].get());
  }

  typename System::Features features(*command, host, machine);
  if (!features.OpenSharesAndLogs(&error)) {
    std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
    return kExitLine;
  }

  int result = 0;
  std::optional<typename System::Stop> stop;
  {
    RestoreStack restore;
    if (!host.TakeScreen(restore, &error)) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
      return kExitLine;
    }
    try {
      // The program itself; a stop from outside unwinds it.
      try {
        result = ZovurMain();
      } catch (const typename System::Stop& stopped) {
        stop = stopped;
        result = System::Stopped(stopped);
      }
    } catch (const std::exception& e) {
      restore.UnwindAll();
      std::fprintf(stderr, "zovur: internal error: %s\n", VisibleText(e.what()).c_str());
      return kExitInternal;
    }
  }  // the host terminal is restored here

  features.Close();
  if (!SettingsSaveError().empty()) {
    std::fprintf(stderr, "zovur: settings not saved: %s\n", VisibleText(SettingsSaveError()).c_str());
  }
  System::End(stop ? &*stop : nullptr, lines);
  return result;
}
