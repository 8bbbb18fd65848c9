// The host of a line's virtual PC in a batch command: no screen and no
// keyboard, only the monotonic clock, the calendar and the wait of a halted
// machine. What a user would do at the keyboard (press ESC when a reply is
// overdue) the line's driver does through the machine's keys, from the
// pass hook that runs about once a millisecond of host time and after every
// wait.
//
// A stop signal ends the program where it stands: Poll and Wait throw
// BatchStopped, so nothing more is sent on the line.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/machine.h"

struct BatchStopped {
  int signal;
};

class BatchHost : public Host {
 public:
  BatchHost();

  // Runs once per host millisecond at interrupt points and after each wait.
  void SetPassHook(std::function<void(Machine&, int64_t now_ms)> hook) { hook_ = std::move(hook); }
  // Runs at the start of every wait, before the machine sleeps: a driver
  // that reacts to what the program just did (a script) does it here, so a
  // wait never sleeps past it.
  void SetWaitHook(std::function<void(Machine&)> hook) { wait_hook_ = std::move(hook); }
  // A wait ends at `ms` at the latest (until the next call; -1 none).
  void SetWakeAt(int64_t ms) { wake_at_ms_ = ms; }

  int64_t NowMs() override;
  std::tm LocalTime() override;
  void Poll(Machine& machine) override;
  void Wait(Machine& machine, WaitSet& waits) override;

 private:
  void Pass(Machine& machine, int64_t now);

  int64_t start_ns_ = 0;
  unsigned poll_count_ = 0;
  int64_t last_pass_ms_ = -1;
  int64_t wake_at_ms_ = -1;
  std::function<void(Machine&, int64_t)> hook_;
  std::function<void(Machine&)> wait_hook_;
};
