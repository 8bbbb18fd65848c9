// Host commands: what the terminal itself does, beside the PC's keys.
//
// The command prefix (Ctrl-A) followed by a punctuation key the PC's tables
// and the rest of the prefix leave alone (or by Esc, the stop) gives a host
// command instead of a keystroke. The key decoder passes a command on in the keystroke stream as
// a code with scan code 0xFF, which no PC key has, so a command keeps its
// place among the keys typed before and after it. The terminal host hands
// each command to the handler a host feature registered for it; a command
// nobody registered does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

enum class HostCommand : uint8_t {
  kHistory, kHelp, kLog, kBreak, kScript, kDtr, kRts, kDtrPulse, kRtsPulse, kTypeFile, kStopTyping, kTimes
};
inline constexpr int kHostCommandCount = 12;

// The prefix keys of the host commands, in the order the help lists them.
struct HostCommandKey {
  char key;
  HostCommand command;
  const char* help;  // what it does, for --help and the help overlay
};
inline constexpr HostCommandKey kHostCommandKeys[] = {
    {'[', HostCommand::kHistory, "history: scroll back and search what the controller said"},
    {'?', HostCommand::kHelp, "this terminal's own keys and the lines in use"},
    {'>', HostCommand::kLog, "start or stop the session log of the active port"},
    {'!', HostCommand::kBreak, "send a BREAK on the active port"},
    {'$', HostCommand::kScript, "run a Lua script on the active port (again, or Esc: stop it)"},
    {'(', HostCommand::kDtr, "DTR of the active port on or off"},
    {')', HostCommand::kRts, "RTS of the active port on or off"},
    {'{', HostCommand::kDtrPulse, "pulse DTR of the active port"},
    {'}', HostCommand::kRtsPulse, "pulse RTS of the active port"},
    {'<', HostCommand::kTypeFile, "type a text file into the active port"},
    {'\x1b', HostCommand::kStopTyping, "drop what is left of a paste or a typed file"},
    {':', HostCommand::kTimes, "times beside the rows: clock, then since the row before, then off"},
};

// The command a prefix key gives; none for keys that are not host commands.
std::optional<HostCommand> HostCommandForKey(uint8_t character);

// The keystroke-stream code of a command, and back.
inline constexpr uint16_t kHostCommandScan = 0xFF;
inline constexpr uint16_t HostCommandCode(HostCommand command) {
  return static_cast<uint16_t>(kHostCommandScan << 8 | static_cast<uint8_t>(command));
}
inline constexpr bool IsHostCommandCode(uint16_t code) {
  return code >> 8 == kHostCommandScan && (code & 0xFF) < kHostCommandCount;
}
inline constexpr HostCommand HostCommandOfCode(uint16_t code) {
  return static_cast<HostCommand>(code & 0xFF);
}

// The handlers of the host features, one per command.
class HostCommands {
 public:
  using Handler = std::function<void()>;
  // A later registration replaces an earlier one.
  void Register(HostCommand command, Handler handler);
  bool Registered(HostCommand command) const;
  // Runs the command's handler; false when it has none.
  bool Dispatch(HostCommand command) const;

 private:
  Handler handlers_[kHostCommandCount];
};
