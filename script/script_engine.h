// The script engine: a Lua 5.4 program that drives one session (the
// terminal's active port, or one line of `zovur run`) through the PC
// program's own keys and code, and watches the line's bytes.
//
// Principles of operation:
// - The script runs as a Lua coroutine that the host resumes at its passes.
//   A function that has to wait (expect, wait, quiet, quel, load, line ...)
//   records what it waits for and yields; the host goes on with the PC
//   program, and the engine resumes the script once the wait is over. So
//   the program shows everything as usual while a script runs, one thread
//   does it all, and a script that waits in expect() costs nothing: the
//   engine asks to be woken only at the wait's time-out (WakeAtMs), and the
//   machine halts until the line delivers or the time-out comes.
// - Scripts may use coroutines of their own: a wait inside one is passed
//   out to the engine and back.
// - Keys typed by send() and key() enter the machine as host keys, at most a
//   keyboard buffer's worth at a time (one at a time at their pace when the
//   options set one); what a stopped script had not typed yet is dropped,
//   except the key sequences that must go whole (line{}).
// - expect() matches the bytes the line delivered since the last match (not
//   the screen), across any number of reads; a match consumes the text up
//   to its end. The buffer keeps at most kReceiveKeepBytes.
// - An instruction-count hook lets the host look at its keys and signals
//   about every thousand instructions, so a stop (Esc, the stop key,
//   Ctrl-C) ends even `while true do end` at once; a stopped script that
//   catches the stop with pcall is stopped again at its next instruction.
// - All the script's memory comes from an allocator with a limit (64 MiB by
//   default): past it, allocations fail and the script is stopped with a
//   message that says so.
// - A script error, a failed expect or a stop never ends the program: the
//   engine reports the outcome, with "file:line" for errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "script/script_host.h"
#include "script/script_line.h"

inline constexpr size_t kDefaultScriptMemoryLimit = 64u << 20;
inline constexpr int64_t kDefaultExpectTimeoutMs = 10'000;
inline constexpr int64_t kDefaultQuelTimeoutMs = 1'000;
inline constexpr size_t kReceiveKeepBytes = 1u << 20;
// Instructions between two looks at the host while a script computes.
inline constexpr int kHookInstructions = 1000;

enum class ScriptResult { kOk, kFailed, kCancelled };

struct ScriptOutcome {
  ScriptResult result = ScriptResult::kOk;
  std::string reason;  // empty when ok; "file:line: message" for errors
  std::vector<std::string> output;  // the printed lines
  // result{ name = value }: names in order, values as JSON text.
  std::vector<std::pair<std::string, std::string>> values;
  double seconds = 0;
};

struct ScriptOptions {
  std::string name;                 // the script file as given: chunk name in messages
  std::vector<std::string> args;    // arg[1] ...; arg[0] is the name
  std::string line_name;            // LINE
  int64_t timeout_ms = kDefaultExpectTimeoutMs;  // expect's, and a transfer's reply time-out
  size_t memory_limit = kDefaultScriptMemoryLimit;
  int port = 0;                     // 0-based port the script drives (its line is `line`)
  // What send() types goes at most a character every char_delay_ms, and
  // the character after Enter line_delay_ms after it (--char-delay,
  // --line-delay), for controllers without flow control.
  int char_delay_ms = 0;
  int line_delay_ms = 0;
};

class ScriptEngine {
 public:
  // `line` is the tap on the port's line; the engine takes its received
  // bytes while it runs.
  ScriptEngine(ScriptHost& host, Machine& machine, ScriptLine& line, ScriptOptions options);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Compiles the script; false and "file:line: message" when it does not
  // compile. Nothing runs and nothing is sent.
  bool Load(const std::string& source, std::string* error);
  // Reads and compiles a file.
  bool LoadFile(const std::string& path, std::string* error);

  // Runs the script as far as it goes now; called at every host pass. Does
  // nothing once it ended or while it runs already (a pass from within).
  void Pass();
  bool Running() const;
  bool Ended() const;
  // Ended, and everything it typed has been taken by the program and has
  // left on the wire: a host that ends with the script may end now.
  bool Settled() const;
  // When Pass must run next although nothing arrives; -1 for nothing timed.
  int64_t WakeAtMs() const;
  // Asks the script to stop: it ends as cancelled with `why` ("stopped by
  // Esc") at its next instruction or pass.
  void Stop(const std::string& why);
  const ScriptOutcome& Outcome() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Compiles `source` without running it: false and "name:line: message"
// when it does not compile.
bool CheckScript(const std::string& source, const std::string& name, std::string* error);

// The text of a script file, or nullopt and a message.
std::optional<std::string> ReadScriptFile(const std::string& path, std::string* error);
