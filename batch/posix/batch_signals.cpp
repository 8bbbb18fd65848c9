/*
 * Turns stop signals into state that ordinary code can ask for: the handler keeps the first
 * signal, counts arrivals up to 1000 and writes a byte to a pipe, whose read end wakes a poll.
 */
#include "batch/batch_signals.h"

#include "batch/posix/batch_signal_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t stop_count = 0;
int pipe_fds[2] = {-1, -1};

void OnStop(int sig) {
  if (stop_signal == 0) stop_signal = sig;
  if (stop_count < 1000) stop_count = stop_count + 1;
  // The write may change errno under the code it interrupted.
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = write(pipe_fds[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

void InstallBatchSignals() {
  // A forked line process calls this again to get a pipe of its own, apart from its parent's.
  for (int& fd : pipe_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int BatchStopSignal() { return stop_signal; }
int BatchStopCount() { return stop_count; }
int BatchSignalFd() { return pipe_fds[0]; }

void DrainBatchSignals() {
  char buf[64];
  // The read end is non-blocking, so an empty pipe ends the loop instead of hanging it.
  while (pipe_fds[0] >= 0 && read(pipe_fds[0], buf, sizeof buf) > 0) {
  }
}

std::string StoppedBy(int signal) {
  if (signal == SIGINT) return "stopped by Ctrl-C";
  const char* name = sigabbrev_np(signal);
  return std::string("stopped by SIG") + (name ? name : std::to_string(signal).c_str());
}

void StopSelf(int signal) { raise(signal); }

// The shell's convention: SIGINT (2) gives 130.
int StopExitStatus(int signal) { return 128 + signal; }
