// Console control events: Ctrl+Break, closing the console window, logoff
// and shutdown ask the program to stop (typed Ctrl+C is a plain 0x03 for
// the controller: the console's processed input is off). The handler runs
// on a thread of its own, so it only records the event and sets an event
// object the wait includes; for the events after which Windows ends the
// process, it then gives the program a moment to put the console back.
#pragma once

#include <windows.h>

void InstallConsoleSignals();
void RemoveConsoleSignals();
// Set when a stop is pending: wait on it with the other handles.
HANDLE StopEvent();
// 0, or the control event (CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, ...) plus 1.
int PendingStop();
// The program has put the console back: the handler may let Windows go on.
void StopDone();
