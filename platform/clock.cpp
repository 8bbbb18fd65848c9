/*
 * Answers clock and calendar calls from the host's time, and halts the machine for pauses and idle
 * loops. ClockTicks and GetTime record that the clock was read; GetDate does not.
 */
#include "platform/clock.h"

#include "platform/service.h"

uint32_t ClockTicks() {
  Machine::State& s = EnterService();
  s.clock_read_since_halt = true;
  return s.clock.Ticks(s.host.NowMs());
}

void GetDate(int* day, int* month, int* year) {
  Machine::State& s = EnterService();
  const std::tm now = s.host.LocalTime();
  if (day) *day = now.tm_mday;
  if (month) *month = now.tm_mon + 1;
  if (year) *year = now.tm_year + 1900;
}

void GetTime(int* hour, int* minute, int* second) {
  Machine::State& s = EnterService();
  s.clock_read_since_halt = true;
  const std::tm now = s.host.LocalTime();
  if (hour) *hour = now.tm_hour;
  if (minute) *minute = now.tm_min;
  // A leap second shows as 59, as the PC clock would.
  if (second) *second = now.tm_sec > 59 ? 59 : now.tm_sec;
}

void PauseMs(unsigned ms) {
  Machine& machine = CurrentMachine();
  Machine::State& s = machine.Internals();
  machine.InterruptPoint();
  const int64_t deadline = s.host.NowMs() + ms;
  // A pause can start inside another one, so the outer deadline is kept and put back, even when an
  // exception unwinds the wait.
  const int64_t outer = s.pause_deadline_ms;
  s.pause_deadline_ms = deadline;
  struct Restore {
    Machine::State& s;
    int64_t outer;
    ~Restore() { s.pause_deadline_ms = outer; }
  } restore{s, outer};
  while (s.host.NowMs() < deadline) machine.HaltUntilInterrupt();
}

void Halt() { CurrentMachine().HaltUntilInterrupt(); }
