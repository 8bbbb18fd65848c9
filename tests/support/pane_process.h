// The program a tmux pane's shell started: the first child of the pane's
// process, read from /proc; 0 when there is none (yet).
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

inline pid_t ChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}
