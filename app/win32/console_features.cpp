/*
 * Builds the console's terminal on the shared features and adds BREAK, whose handler captures host
 * and machine by reference.
 */
#include "app/win32/console_features.h"

#include "app/break_command.h"

ConsoleFeatures::ConsoleFeatures(const CommandLine& command, ConsoleHost& host, Machine& machine)
    : TerminalFeatures(command, host, machine), script_(command, host, machine) {
  host.Commands().Register(HostCommand::kBreak, [&host, &machine] {
    host.Notify(SendBreakCommand(machine, ActivePort).status);
  });
}
