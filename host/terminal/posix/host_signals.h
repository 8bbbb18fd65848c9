// Signals of the host process.
//
// The handlers only record: SIGTERM, SIGHUP, SIGINT and SIGQUIT from outside
// (typed Ctrl-C is a plain 0x03 for the controller, the terminal being raw)
// ask the program to stop; SIGWINCH says the terminal was resized. Each
// writes a byte into a self-pipe, so a wait in poll() wakes at once. Fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) put the terminal back
// with async-signal-safe calls only and are raised again, so the process
// ends as it would have.
#pragma once

#include <termios.h>

void InstallHostSignals();
void RestoreDefaultSignals();
// The read end of the self-pipe (poll it for POLLIN); -1 before Install.
int SignalPipeFd();
// Empties the self-pipe.
void DrainSignalPipe();
// 0, or the stop signal that arrived.
int PendingStopSignal();
// Whether the terminal was resized since the last call.
bool TakeResize();

// What a fatal signal puts back: the terminal's modes on `fd` and a reset
// string (leave the alternate screen, show the cursor, plain attributes).
void SetEmergencyRestore(int fd, const termios& modes, const char* reset);
void ClearEmergencyRestore();
