/*
 * Signals become flags that ordinary code reads later, with a pipe only to end its wait. Drain the
 * pipe before reading the flags: a signal landing in between then leaves a byte that wakes the
 * next poll. Fatal signals take a separate path, using terminal state copied here beforehand.
 */
#include "host/terminal/posix/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;
int pipe_fds[2] = {-1, -1};

// For fatal signals: fixed storage, filled before the screen is taken.
volatile sig_atomic_t emergency_armed = 0;
int emergency_fd = -1;
termios emergency_modes;
char emergency_reset[128];
size_t emergency_reset_len = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void Wake() {
  const char byte = 1;
  // The handler may interrupt code about to check errno, so write must not change it. A full pipe
  // needs no retry, as its waiting bytes already wake poll.
  int saved = errno;
  ssize_t ignored = write(pipe_fds[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void OnStop(int sig) {
  // The first stop signal is kept: SIGTERM followed by SIGINT still reports SIGTERM.
  if (stop_signal == 0) stop_signal = sig;
  Wake();
}

void OnResize(int) {
  resized = 1;
  Wake();
}

void OnFatal(int sig) {
  if (emergency_armed) {
    // Disarmed first, so another fatal signal during the restore skips straight to its default
    // action.
    emergency_armed = 0;
    ssize_t ignored = write(STDOUT_FILENO, emergency_reset, emergency_reset_len);
    (void)ignored;
    tcsetattr(emergency_fd, TCSANOW, &emergency_modes);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void Handle(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallHostSignals() {
  // A second call keeps the existing pipe. Both ends must be non-blocking, for Wake inside a
  // handler and for the drain loop.
  if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
  for (int sig : kStopSignals) Handle(sig, OnStop, SA_RESTART);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  for (int sig : kFatalSignals) Handle(sig, OnFatal, SA_RESETHAND | SA_NODEFER);
  Handle(SIGPIPE, SIG_IGN, 0);
}

void RestoreDefaultSignals() {
  for (int sig : kStopSignals) Handle(sig, SIG_DFL, 0);
  for (int sig : kFatalSignals) Handle(sig, SIG_DFL, 0);
  Handle(SIGWINCH, SIG_DFL, 0);
}

int SignalPipeFd() { return pipe_fds[0]; }

void DrainSignalPipe() {
  char buf[64];
  // Ends when the empty pipe makes read return -1.
  while (pipe_fds[0] >= 0 && read(pipe_fds[0], buf, sizeof buf) > 0) {
  }
}

int PendingStopSignal() { return stop_signal; }

bool TakeResize() {
  if (!resized) return false;
  // Cleared before the caller asks for the size, so a later resize is reported again.
  resized = 0;
  return true;
}

void SetEmergencyRestore(int fd, const termios& modes, const char* reset) {
  // Disarmed while the storage changes, so a fatal signal cannot use a half-copied state.
  emergency_armed = 0;
  emergency_fd = fd;
  emergency_modes = modes;
  // A longer string is cut to the buffer; the length is stored, so no terminator is needed.
  emergency_reset_len = std::min(std::strlen(reset), sizeof emergency_reset);
  std::memcpy(emergency_reset, reset, emergency_reset_len);
  emergency_armed = 1;
}

void ClearEmergencyRestore() { emergency_armed = 0; }
