/*
 * Sleeps until a stop, a signalled handle or the deadline in waits, then runs a pass. A stop
 * already recorded throws before the wait hook runs.
 */
#include "batch/batch_host.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "batch/batch_signals.h"
#include "batch/win32/batch_stop_event.h"

void BatchHost::Wait(Machine& machine, WaitSet& waits) {
  if (int sig = BatchStopSignal()) throw BatchStopped{sig};
  if (wait_hook_) wait_hook_(machine);
  if (machine.KeysToFeed()) waits.WakeAt(NowMs());
  if (wake_at_ms_ >= 0) waits.WakeAt(wake_at_ms_);
  std::vector<HANDLE> handles = BatchStopHandles();
  // The stop handles are in already, so at the limit only later ones are left out.
  for (void* h : waits.handles) {
    if (handles.size() < MAXIMUM_WAIT_OBJECTS) handles.push_back(static_cast<HANDLE>(h));
  }
  DWORD timeout = INFINITE;
  if (waits.deadline_ms >= 0) {
    const int64_t left = waits.deadline_ms - NowMs();
    timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>(left, 1 << 30));
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  Pass(machine, NowMs());
}
