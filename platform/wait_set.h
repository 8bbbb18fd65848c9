// What a halted machine waits for: the host's and the lines' file
// descriptors (POSIX) or handles (Windows), and the earliest time to wake.
// Filled by the host and each line before the machine blocks; its own header
// so that a line or a simulator can say what it waits for without the
// whole machine.
#pragma once

#include <cstdint>
#include <vector>

// What a halted machine waits for, filled by the host and the lines.
struct WaitSet {
  struct Fd {
    int fd;
    short events;  // poll(2) events
  };
  std::vector<Fd> fds;
  std::vector<void*> handles;  // Windows: objects to wait on (HANDLEs)
  int64_t deadline_ms = -1;  // host monotonic time to wake at; -1 none

  void AddFd(int fd, short events) { fds.push_back({fd, events}); }
  void AddHandle(void* handle) { handles.push_back(handle); }
  void WakeAt(int64_t ms) {
    if (deadline_ms < 0 || ms < deadline_ms) deadline_ms = ms;
  }
  // Empty again, keeping the room (a halt per download block fills one).
  void Clear() {
    fds.clear();
    handles.clear();
    deadline_ms = -1;
  }
};
