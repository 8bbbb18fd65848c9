// The clock commands bypass the line editor: they are sent at once, in line
// command mode too, and nothing is echoed.
#include "terminal/clock_commands.h"

#include <cstdio>

#include "platform/clock.h"
#include "terminal/terminal_loop.h"

namespace {
constexpr size_t kCommandSize = 120;
}  // namespace

void FormatDateCommand(char* line) {
  int day = 0;
  int month = 0;
  int year = 0;
  GetDate(&day, &month, &year);
  std::snprintf(line, kCommandSize, "date %02d/%02d/%04d\r", month, day, year);
}

void FormatTimeCommand(char* line) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  GetTime(&hour, &minute, &second);
  std::snprintf(line, kCommandSize, "time %02d:%02d:%02d\r", hour, minute, second);
}

void SendDateCommand() {
  char line[kCommandSize];
  FormatDateCommand(line);
  SendString(line);
}

void SendTimeCommand() {
  char line[kCommandSize];
  FormatTimeCommand(line);
  SendString(line);
}
