// Stop signals of a batch command's processes. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are only recorded, with a byte into a self-pipe so that a wait in
// poll() wakes at once; SIGPIPE is ignored (a report to a parent that went
// away is an error to handle, not a death). A line's process installs them
// again after the fork, so that it has a pipe of its own.
#pragma once

#include <string>

void InstallBatchSignals();
// 0, or the first stop signal that arrived.
int BatchStopSignal();
// How many stop signals arrived.
int BatchStopCount();
// The read end of the self-pipe, for poll(); emptied by DrainBatchSignals.
int BatchSignalFd();
void DrainBatchSignals();
// "stopped by Ctrl-C", "stopped by SIGTERM": a cancelled file's reason.
std::string StoppedBy(int signal);
