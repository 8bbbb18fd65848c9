/*
 * Drives one modem line through the port's serial line and words the outcome as a marker and a
 * status; a port without a line and a line that refuses share the same answer.
 */
#include "app/modem_command.h"

BreakNotice ModemLineCommand(Machine& machine, int port_index, ModemLine which, int pulse_ms) {
  const std::string com = "COM" + std::to_string(port_index + 1);
  const std::string name = ModemLineName(which);
  SerialLine* line = machine.Line(port_index);
  std::string why = "no line stands behind it";
  bool on = false;
  // The null test comes first, and then the reason set above stands.
  if (line == nullptr || !line->DriveModemLine(which, pulse_ms, &on, &why)) {
    return {com + ": no " + name, com + ": " + name + " unchanged: " + why};
  }
  const char* state = on ? "on" : "off";
  if (pulse_ms > 0) {
    return {com + " " + name + " pulse",
            com + ": " + name + " " + state + " for " + std::to_string(pulse_ms) + " ms, then " + (on ? "off" : "on") + " again"};
  }
  return {com + " " + name + " " + state, com + ": " + name + " " + state};
}
