// Stop signals of a batch command's processes: Ctrl-C and the other ways of
// asking a program to stop are only recorded, and wake whatever the process
// waits on (posix/batch_signal_fd.h, win32/batch_stop_event.h), so that it
// stops sending at its next step and reports what it was doing.
//
// POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT; SIGPIPE is ignored (a report to
// a parent that went away is an error to handle, not a death). Windows:
// Ctrl-C and Ctrl+Break (counted as SIGINT), closing the console, logoff and
// shutdown (SIGTERM). A line's process installs them again for itself.
#pragma once

#include <string>

void InstallBatchSignals();
// 0, or the first stop signal that arrived.
int BatchStopSignal();
// How many stop signals arrived.
int BatchStopCount();
// Records `signal` as if it had arrived (the parent went away).
void StopSelf(int signal);
// "stopped by Ctrl-C", "stopped by SIGTERM": a cancelled file's reason.
std::string StoppedBy(int signal);
// The exit status of a command stopped by `signal`: 130 for Ctrl-C.
int StopExitStatus(int signal);
