// Undo steps for the host terminal and the lines, pushed as each set-up
// step succeeds and run in reverse order at exit, whichever way the program
// ends (ALT_X, a signal from outside, an error).
#pragma once

#include <functional>
#include <string>
#include <vector>

class RestoreStack {
 public:
  RestoreStack() = default;
  ~RestoreStack() { UnwindAll(); }
  RestoreStack(const RestoreStack&) = delete;
  RestoreStack& operator=(const RestoreStack&) = delete;

  void Push(std::function<void()> undo) { steps_.push_back(std::move(undo)); }
  // Runs every step, newest first, each once.
  void UnwindAll() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.back());
      steps_.pop_back();
      step();
    }
  }
  size_t size() const { return steps_.size(); }

 private:
  std::vector<std::function<void()>> steps_;
};
