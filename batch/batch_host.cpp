/*
 * Gives a line's machine its clock and calendar, and turns its frequent polls into passes that
 * look for a stop signal and then call the driver's hook.
 */
#include "batch/batch_host.h"

#include <ctime>

#include "batch/batch_signals.h"
#include "host/base/host_pass.h"

namespace {

constexpr unsigned kPollStride = 64;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void CheckStop() {
  if (int sig = BatchStopSignal()) throw BatchStopped{sig};
}

}  // namespace

BatchHost::BatchHost() : start_ns_(MonotonicNs()) {}

int64_t BatchHost::NowMs() { return (MonotonicNs() - start_ns_) / 1'000'000; }

std::tm BatchHost::LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void BatchHost::Pass(Machine& machine, int64_t now) {
  last_pass_ms_ = now;
  // The stop check throws before the hook runs, so a stopped line's driver gets no further turn.
  NextHostPass();
  CheckStop();
  if (hook_) hook_(machine, now);
}

void BatchHost::Poll(Machine& machine) {
  // Only each 64th call reads the clock, which keeps polling cheap.
  if (++poll_count_ % kPollStride != 0) return;
  const int64_t now = NowMs();
  if (now != last_pass_ms_) Pass(machine, now);
}
