// The self-pipe of the batch stop signals (POSIX): a byte arrives with
// each signal, so that a wait in poll() wakes at once.
#pragma once

// The read end, for poll(); emptied by DrainBatchSignals.
int BatchSignalFd();
void DrainBatchSignals();
