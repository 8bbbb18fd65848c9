/*
 * Maps prefix keys to host commands by searching the key table, and keeps one handler per command
 * in an array indexed by the command's value.
 */
#include "host/keys/host_command.h"

std::optional<HostCommand> HostCommandForKey(uint8_t character) {
  for (const HostCommandKey& k : kHostCommandKeys) {
    if (static_cast<uint8_t>(k.key) == character) return k.command;
  }
  return std::nullopt;
}

void HostCommands::Register(HostCommand command, Handler handler) {
  handlers_[static_cast<int>(command)] = std::move(handler);
}

bool HostCommands::Registered(HostCommand command) const {
  return static_cast<bool>(handlers_[static_cast<int>(command)]);
}

bool HostCommands::Dispatch(HostCommand command) const {
  const Handler& handler = handlers_[static_cast<int>(command)];
  // Calling an empty std::function would throw, so a command without a handler returns false here.
  if (!handler) return false;
  handler();
  return true;
}
