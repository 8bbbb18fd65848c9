// The host commands on DTR and RTS (Ctrl-A ( and ), Ctrl-A { and }): the
// active port's line toggles or pulses one of them, and what to tell of it:
// its new state, or why the line cannot. Each host shows the notice its own
// way, as BREAK's.
#pragma once

#include "app/break_command.h"
#include "platform/machine.h"

// `pulse_ms` 0 toggles the line; more pulses it for that long.
BreakNotice ModemLineCommand(Machine& machine, int port_index, ModemLine which, int pulse_ms);
