// The host command BREAK (Ctrl-A !): a BREAK on the active port's line,
// told on the last row and the host row: sent, or why the line cannot.
#pragma once

#include "platform/host/terminal_host.h"
#include "platform/machine.h"

void SendBreakCommand(TerminalHost& host, Machine& machine, int port_index);
