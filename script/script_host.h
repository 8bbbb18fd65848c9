// What a script asks of the place it runs in (the terminal, or a line's
// process of `zovur run`): the clock its waits are measured on, where its
// printed lines go, and a look at the host's own keys and signals while the
// script computes without waiting.
#pragma once

#include <cstdint>
#include <string>

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // The host's monotonic clock, the one the lines see.
  virtual int64_t NowMs() = 0;
  // One line the script printed, without its line end.
  virtual void Print(const std::string& line) = 0;
  // Called about every thousand Lua instructions while the script runs
  // without waiting: the host reads its keys and signals (a stop key, Esc,
  // Ctrl-C), which may ask the engine to stop. Must be cheap.
  virtual void Busy() {}
};
