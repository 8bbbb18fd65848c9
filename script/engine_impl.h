// The engine's inside, shared by its files: the state of one script (the
// Lua state, what it waits for, its keys and its outcome) and the values
// its parts agree on. Only script/ includes it.
#pragma once

#include <lua5.4/lua.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "script/script_engine.h"
#include "script/script_transfer.h"

namespace script_detail {

// The value every wait yields, so that a yield of the script's own
// coroutines is told apart from a wait that goes out to the engine.
inline char kWaitToken;
// Metatables of the error values that end a script in their own way.
inline char kFailMark;
inline char kStopMark;
inline char kExitMark;
// The string library's find, as it was before the script ran.
inline char kFindKey;

inline constexpr size_t kKeysHigh = 4096;  // send() waits while more are untyped
inline constexpr size_t kKeyBufferRoom = 15;
inline constexpr size_t kMaxOutputBytes = 1u << 20;
inline constexpr int64_t kLineSettleMs = 2000;
// CheckWait's answer for a wait that turned out an error (pattern_error).
inline constexpr int kWaitError = -2;

int64_t SecondsToMs(lua_Number seconds);

}  // namespace script_detail

struct ScriptEngine::Impl {
  enum class WaitKind { kNone, kTime, kKeys, kExpect, kQuiet, kQuel, kTransfer, kLine };
  struct Wait {
    WaitKind kind = WaitKind::kNone;
    int64_t deadline_ms = -1;  // -1: none
    std::vector<std::string> patterns;
    std::string where;  // "file:line:" of the expect, for a pattern error found later
    bool plain = false;
    bool alternatives = false;  // the table form: the index comes first
    int64_t quiet_ms = 0;
    LineFraming framing;       // kLine: what the port should end with
  };
  struct PendingKey {
    uint16_t code;
    bool whole;  // part of a sequence that goes whole, even after a stop
  };
  enum class State { kNew, kLoaded, kRunning, kEnded };

  Impl(ScriptHost& h, Machine& m, ScriptLine& l, ScriptOptions o)
      : host(h), machine(m), line(l), options(std::move(o)) {}

  // Lua.
  static void* Allocate(void* ud, void* ptr, size_t old_size, size_t new_size);
  static void Hook(lua_State* L, lua_Debug* ar);
  static Impl& Of(lua_State* thread) { return **static_cast<Impl**>(lua_getextraspace(thread)); }
  bool Open(std::string* error);
  void Register();
  void RaiseMark(lua_State* thread, char* mark, const std::string& message);
  // Pushes the results of the current wait onto `L` when it is over;
  // returns their count, or -1 while it goes on.
  // `work` is where Lua code may run meanwhile: the running thread, or the
  // main one while the script's thread is suspended.
  int CheckWait(lua_State* thread, lua_State* work);
  int YieldWait(lua_State* thread);
  int Find(lua_State* work, size_t pattern);
  int MatchExpect(lua_State* target, lua_State* work);
  // How a stop ends the script: cancelled, or failed at the memory limit.
  void EndStopped();
  void Resume(int nargs);
  void End(ScriptResult result, std::string reason);
  void EndWithError(lua_State* thread, int status);
  void FeedKeys();
  void TypeKeys(const std::string& text, bool whole);
  bool Paced() const { return options.char_delay_ms > 0 || options.line_delay_ms > 0; }
  void Output(const std::string& text);
  bool KeysTaken() const;
  int64_t Now() { return host.NowMs(); }

  ScriptHost& host;
  Machine& machine;
  ScriptLine& line;
  ScriptOptions options;
  int64_t next_key_ms = 0;  // a paced key may go from then
  lua_State* lua = nullptr;  // the main thread
  lua_State* co = nullptr;   // the script's
  size_t used = 0;
  bool memory_exceeded = false;
  State state = State::kNew;
  bool in_pass = false;
  std::optional<std::string> stop_reason;
  Wait wait;
  std::string received;  // since the last match
  bool received_changed = true;
  std::string pattern_error;  // a malformed pattern met while matching
  std::deque<PendingKey> keys;
  std::unique_ptr<ScriptTransfer> transfer;
  int64_t started_ms = 0;
  size_t output_bytes = 0;
  ScriptOutcome outcome;
};
