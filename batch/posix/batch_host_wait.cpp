#include "batch/batch_host.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "batch/batch_signals.h"
#include "batch/posix/batch_signal_fd.h"

void BatchHost::Wait(Machine& machine, WaitSet& waits) {
  if (int sig = BatchStopSignal()) throw BatchStopped{sig};
  if (wait_hook_) wait_hook_(machine);
  if (machine.KeysToFeed()) waits.WakeAt(NowMs());
  if (wake_at_ms_ >= 0) waits.WakeAt(wake_at_ms_);
  const size_t line_fds = waits.fds.size();
  const bool watch_signals = BatchSignalFd() >= 0;
  if (watch_signals) waits.AddFd(BatchSignalFd(), POLLIN);
  std::vector<pollfd> fds;
  fds.reserve(waits.fds.size());
  for (const auto& f : waits.fds) fds.push_back({f.fd, f.events, 0});
  int timeout = -1;
  if (waits.deadline_ms >= 0) {
    const int64_t left = waits.deadline_ms - NowMs();
    timeout = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
  }
  const int ready = poll(fds.data(), fds.size(), timeout);
  waits.fds.resize(line_fds);
  // The pipe is read only when a signal wrote to it: this wait runs about
  // once a millisecond while a paced line moves.
  if (ready > 0 && watch_signals && fds.back().revents != 0) DrainBatchSignals();
  Pass(machine, NowMs());
}
