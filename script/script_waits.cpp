// What a waiting script waits for and when the wait is over: the
// matching of expect(), the other waits, and the keys it types.
#include <algorithm>
#include <deque>

#include "platform/machine_state.h"
#include "script/engine_impl.h"
#include "script/script_transfer.h"

using namespace script_detail;

// ---- waiting ----

bool ScriptEngine::Impl::KeysTaken() const {
  const Machine::State& s = machine.Internals();
  // A typed key passes through up to three places: the script's own queue, the machine's typed
  // keys and the keyboard buffer. It counts as taken only when all three are empty.
  return keys.empty() && s.typed_keys.empty() && s.keyboard.Empty();
}

// Checks the wait once on the script's own stack and returns the results directly if it is over.
// Otherwise `wait` stays set for later CheckWait calls and the thread yields, with the address of
// kWaitToken as its one value.
int ScriptEngine::Impl::YieldWait(lua_State* thread) {
  // Often the wait is over already (the text came before the expect).
  const int results = CheckWait(thread, thread);
  if (results == kWaitError) {
    lua_pushstring(thread, pattern_error.c_str());
    return lua_error(thread);
  }
  // Zero results also means the wait is over (a kKeys wait returns none); only a negative count
  // goes on to the yield.
  if (results >= 0) {
    wait = {};
    return results;
  }
  lua_pushlightuserdata(thread, &kWaitToken);
  return lua_yield(thread, 1);
}

// Calls the saved string.find on `work` with the buffer and pattern `i`;
// leaves its results above `top` and returns how many.
int ScriptEngine::Impl::Find(lua_State* work, size_t i) {
  const int top = lua_gettop(work);
  lua_rawgetp(work, LUA_REGISTRYINDEX, &kFindKey);
  lua_pushlstring(work, received.data(), received.size());
  lua_pushlstring(work, wait.patterns[i].data(), wait.patterns[i].size());
  lua_pushinteger(work, 1);
  lua_pushboolean(work, wait.plain);
  // A protected call: a malformed pattern comes back as a status instead of a Lua error jumping
  // out of this code. Only the first bad pattern's message is kept.
  const int status = lua_pcall(work, 4, LUA_MULTRET, 0);
  if (status != LUA_OK && pattern_error.empty()) {
    const char* message = lua_tostring(work, -1);
    pattern_error = wait.where + " expect: pattern '" + wait.patterns[i] + "': " + (message ? message : "bad pattern");
  }
  // An error and a plain miss both return 0, so callers tell them apart by pattern_error. A hit
  // returns at least 2, the start and end positions.
  if (status != LUA_OK || lua_isnil(work, top + 1)) {
    lua_settop(work, top);
    return 0;
  }
  return lua_gettop(work) - top;
}

int ScriptEngine::Impl::MatchExpect(lua_State* target, lua_State* work) {
  // The buffer is searched only when the flag is set, so a wait that begins over text already
  // received needs it set beforehand.
  if (!received_changed) return -1;
  received_changed = false;
  // The alternative whose match ends first in the text: the first to come.
  int best = -1;
  lua_Integer best_start = 0, best_end = 0;
  const int top = lua_gettop(work);
  for (size_t i = 0; i < wait.patterns.size(); ++i) {
    if (Find(work, i) == 0) continue;
    const lua_Integer start = lua_tointeger(work, top + 1);
    const lua_Integer end = lua_tointeger(work, top + 2);
    lua_settop(work, top);
    // With "abcd" received and patterns "cd" and "b", the ends are 4 and 2, so "b" wins although
    // listed second. On equal ends the earlier pattern stays.
    if (best < 0 || end < best_end) {
      best = static_cast<int>(i);
      best_start = start;
      best_end = end;
    }
  }
  if (best < 0) return -1;
  // The best one again, for its captures: start, end, captures...
  const int found = Find(work, static_cast<size_t>(best));
  // Removing the start moves the end into the same slot, so the same index is removed twice.
  lua_remove(work, top + 1);
  lua_remove(work, top + 1);
  int count = 0;
  if (wait.alternatives) {
    lua_pushinteger(work, best + 1);
    lua_insert(work, top + 1);
    ++count;
  }
  const size_t from = static_cast<size_t>(best_start - 1);
  // An empty match has its end one below its start, which gives length 0.
  const size_t length = best_end >= best_start ? static_cast<size_t>(best_end - best_start + 1) : 0;
  lua_pushlstring(work, received.data() + from, length);
  lua_insert(work, top + 1 + count);
  // The results are the alternative's number (if asked for), the matched text, then the captures.
  // With alternatives and two captures, found is 4 and count becomes 1 + 1 + 2 = 4.
  count += 1 + (found - 2);
  if (work != target) lua_xmove(work, target, count);
  // The end is 1-based and inclusive, so it is also the number of bytes to drop, skipped text
  // included: "ok> x" matched by "> " ends at 4 and leaves "x".
  received.erase(0, static_cast<size_t>(best_end));
  return count;
}

// Returns -1 while the wait goes on, kWaitError for a bad pattern, else the number of results
// pushed on `thread`. A negative deadline never expires, and where a condition and a deadline both
// hold, the condition wins.
int ScriptEngine::Impl::CheckWait(lua_State* thread, lua_State* work) {
  const int64_t now = Now();
  const bool late = wait.deadline_ms >= 0 && now >= wait.deadline_ms;
  switch (wait.kind) {
    case WaitKind::kNone:
      return 0;
    case WaitKind::kTime:
      if (!late) return -1;
      lua_pushboolean(thread, 1);
      return 1;
    case WaitKind::kKeys:
      // The script resumes only once the queue has drained to half its high mark, not as soon as
      // one key leaves.
      return keys.size() <= kKeysHigh / 2 ? 0 : -1;
    case WaitKind::kExpect: {
      const int found = MatchExpect(thread, work);
      if (!pattern_error.empty()) return kWaitError;
      if (found >= 0) return found;
      if (!late) return -1;
      lua_pushnil(thread);
      lua_pushliteral(thread, "timeout");
      return 2;
    }
    case WaitKind::kQuiet:
      // Silence counts only after the script's keys are taken, since a quiet line proves nothing
      // while typing is still pending.
      if (KeysTaken() && now >= line.QuietSinceMs() + wait.quiet_ms) {
        lua_pushboolean(thread, 1);
        return 1;
      }
      if (!late) return -1;
      lua_pushnil(thread);
      lua_pushliteral(thread, "timeout");
      return 2;
    case WaitKind::kQuel: {
      // Text after the CR stays for the next wait: "A\r\nB\r" gives "A", then "\nB", which loses
      // its LF and becomes "B".
      const size_t cr = received.find('\r');
      if (cr != std::string::npos) {
        std::string reply = received.substr(0, cr);
        received.erase(0, cr + 1);
        // A module that ends its lines with CR LF: the LF belongs to the last reply.
        if (!reply.empty() && reply[0] == '\n') reply.erase(0, 1);
        lua_pushlstring(thread, reply.data(), reply.size());
        return 1;
      }
      if (!late) return -1;
      lua_pushnil(thread);
      lua_pushliteral(thread, "TimeOut");
      return 2;
    }
    case WaitKind::kTransfer: {
      // The wait's own deadline is not consulted here; only Poll decides when a transfer is over.
      auto done = transfer->Poll(now);
      if (!done) return -1;
      lua_createtable(thread, 0, 6);
      lua_pushboolean(thread, done->ok);
      lua_setfield(thread, -2, "ok");
      if (!done->ok) {
        lua_pushstring(thread, done->reason.c_str());
        lua_setfield(thread, -2, "reason");
      }
      lua_pushinteger(thread, static_cast<lua_Integer>(done->bytes));
      lua_setfield(thread, -2, "bytes");
      lua_pushinteger(thread, done->blocks);
      lua_setfield(thread, -2, "blocks");
      lua_pushinteger(thread, done->naks);
      lua_setfield(thread, -2, "naks");
      lua_pushnumber(thread, done->seconds);
      lua_setfield(thread, -2, "seconds");
      return 1;
    }
    case WaitKind::kLine: {
      const LineFraming& want = wait.framing;
      const LineFraming& now_framing = line.Framing();
      const bool applied = now_framing.Baud() == want.Baud() && now_framing.data_bits == want.data_bits &&
                           now_framing.parity == want.parity &&
                           (now_framing.stop_bits == want.stop_bits);
      // Matching settings alone are not enough: keys may still be queued even when the line
      // already has the wanted framing.
      if (KeysTaken() && applied) {
        lua_pushboolean(thread, 1);
        return 1;
      }
      if (!late) return -1;
      lua_pushnil(thread);
      lua_pushliteral(thread, "the setup dialog did not apply the settings");
      return 2;
    }
  }
  return 0;
}

// ---- keys and output ----

void ScriptEngine::Impl::TypeKeys(const std::string& text, bool whole) {
  // Going through unsigned char keeps bytes from 0x80 up from turning into negative key codes.
  for (unsigned char c : text) keys.push_back({c, whole});
  FeedKeys();
}

void ScriptEngine::Impl::FeedKeys() {
  Machine::State& s = machine.Internals();
  if (Paced()) {
    // One at a time, once the program took the one before and its time came.
    if (keys.empty() || !s.typed_keys.empty() || !s.keyboard.Empty() || Now() < next_key_ms) return;
    const uint16_t code = keys.front().code;
    machine.TypeKey(code);
    keys.pop_front();
    const bool enter = (code & 0xFF) == '\r';
    // Enter waits for the longer of the two delays, so a line delay of 0 with a character delay of
    // 20 still gives 20.
    next_key_ms = Now() + (enter ? std::max(options.line_delay_ms, options.char_delay_ms) : options.char_delay_ms);
    return;
  }
  // Both buffers count against the room; what does not fit stays queued in order for a later call.
  while (!keys.empty() && s.typed_keys.size() + static_cast<size_t>(s.keyboard.Count()) < kKeyBufferRoom) {
    machine.TypeKey(keys.front().code);
    keys.pop_front();
  }
}

void ScriptEngine::Impl::Output(const std::string& text) {
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    const std::string line_text = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The line that crosses the limit is replaced by the notice, and the total then stays above
    // it, so the notice is stored once. The host still prints every line.
    if (output_bytes <= kMaxOutputBytes) {
      output_bytes += line_text.size() + 1;
      outcome.output.push_back(output_bytes > kMaxOutputBytes ? "(output cut: more than 1 MiB printed)" : line_text);
    }
    host.Print(line_text);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

