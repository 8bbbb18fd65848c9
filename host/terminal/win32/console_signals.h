// Console control events: Ctrl+Break, closing the console window, logoff
// and shutdown ask the program to stop. Typed Ctrl+C is a plain 0x03 for
// the controller: the console's processed input is off, so it arrives as a
// key; a console that still raises the event for it (wine's) has it
// counted here and typed by the host. The handler runs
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
// Set when Ctrl+C came as a control event (auto-reset: wait on it).
HANDLE CtrlCEvent();
// How many Ctrl+C came as control events since the last call.
int TakeCtrlC();
// What a crash puts back before Windows reports it: the input modes and the
// user's screen buffer.
void SetEmergencyRestore(HANDLE input, DWORD input_mode, HANDLE screen);
void ClearEmergencyRestore();
// The program has put the console back: the handler may let Windows go on.
void StopDone();
