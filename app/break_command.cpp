/*
 * Asks one port's line for a BREAK and words the outcome, counting COM names from 1.
 */
#include "app/break_command.h"

BreakNotice SendBreakCommand(Machine& machine, int port_index) {
  const std::string com = "COM" + std::to_string(port_index + 1);
  SerialLine* line = machine.Line(port_index);
  // Kept only for a null line, since SendBreak is then not called.
  std::string why = "no line stands behind it";
  if (line != nullptr && line->SendBreak(&why)) {
    return {com + " BREAK", com + ": BREAK sent (" + std::to_string(kBreakMs) + " ms)"};
  }
  return {com + ": no BREAK", com + ": no BREAK sent: " + why};
}
