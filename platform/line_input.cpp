// Console line input: one word at a time from a line typed with echo and
// editing, the rest of the line kept for the next read.
#include "platform/bios_keyboard.h"
#include "platform/files.h"
#include "platform/service.h"

namespace {

constexpr size_t kMaxLine = 127;  // characters a typed line holds, as DOS allows
constexpr uint8_t kEnter = '\r', kBackspace = '\b', kEscape = 27;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void Echo(Machine& machine, uint8_t ch) {
  Machine::State& s = machine.Internals();
  if (s.line_echo) {
    s.line_echo(ch);
  } else {
    TeletypeChar(s, ch);
  }
}

void EraseLast(Machine& machine) {
  Echo(machine, kBackspace);
  Echo(machine, ' ');
  Echo(machine, kBackspace);
}

// Reads keys until Enter into the pending line, echoing and editing.
void ReadTypedLine(Machine& machine) {
  Machine::State& s = machine.Internals();
  s.input_line.clear();
  s.input_pos = 0;
  for (;;) {
    const uint16_t key = BiosReadKey();
    const auto ch = static_cast<uint8_t>(key & 0xFF);
    if (ch == 0 || ch == 0xE0) continue;  // function and grey keys type nothing
    if (ch == kEnter) {
      Echo(machine, '\r');
      break;
    }
    if (ch == kBackspace) {
      if (!s.input_line.empty()) {
        s.input_line.pop_back();
        EraseLast(machine);
      }
      continue;
    }
    if (ch == kEscape) {
      while (!s.input_line.empty()) {
        s.input_line.pop_back();
        EraseLast(machine);
      }
      continue;
    }
    if (ch < 0x20 && ch != '\t') continue;
    if (s.input_line.size() >= kMaxLine) continue;  // the line is full
    s.input_line += static_cast<char>(ch == '\t' ? ' ' : ch);
    Echo(machine, ch == '\t' ? ' ' : ch);
  }
  s.input_line_open = true;
  machine.HostSide().Flush(machine);
}

}  // namespace

bool ReadWord(char* buffer, size_t size) {
  Machine& machine = CurrentMachine();
  machine.InterruptPoint();
  Machine::State& s = machine.Internals();
  for (;;) {
    if (!s.input_line_open) ReadTypedLine(machine);
    const std::string& line = s.input_line;
    while (s.input_pos < line.size() && IsBlank(line[s.input_pos])) ++s.input_pos;
    if (s.input_pos >= line.size()) {
      s.input_line_open = false;  // used up: the next word needs a new line
      continue;
    }
    size_t n = 0;
    bool fits = true;
    while (s.input_pos < line.size() && !IsBlank(line[s.input_pos])) {
      if (n + 1 < size) {
        buffer[n++] = line[s.input_pos];
      } else {
        fits = false;
      }
      ++s.input_pos;
    }
    if (size > 0) buffer[n] = '\0';
    return fits;
  }
}

void SetLineEcho(LineEcho echo) { CurrentMachine().Internals().line_echo = echo; }

int GetKeyNoEcho() {
  const uint16_t key = BiosReadKey();
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  return ch == 0xE0 ? 0 : ch;
}
