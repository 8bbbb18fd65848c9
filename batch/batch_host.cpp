#include "batch/batch_host.h"

#include <poll.h>

#include <cerrno>
#include <ctime>
#include <vector>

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
  NextHostPass();
  CheckStop();
  if (hook_) hook_(machine, now);
}

void BatchHost::Poll(Machine& machine) {
  if (++poll_count_ % kPollStride != 0) return;
  const int64_t now = NowMs();
  if (now != last_pass_ms_) Pass(machine, now);
}

void BatchHost::Wait(Machine& machine, WaitSet& waits) {
  CheckStop();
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
