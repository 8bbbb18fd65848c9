/*
 * Runs one Lua script as a coroutine beside the machine. Load compiles the text onto its own Lua
 * thread and the first Pass starts it; later ones feed keys, ask CheckWait whether the current
 * wait is over, and if so resume the script until it waits again or ends. A stop is a flag: Stop,
 * or an allocation over the limit, sets stop_reason, and the instruction hook or a Pass acts on
 * it. A started script finishes through End, which records the outcome and closes Lua, so the Lua
 * state must not be used afterwards.
 */
#include "script/script_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine_state.h"
#include "script/engine_impl.h"
#include "script/script_transfer.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"

using namespace script_detail;

namespace {

std::string MemoryText(size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// ---- Lua's memory and the hook ----

void* ScriptEngine::Impl::Allocate(void* ud, void* ptr, size_t old_size, size_t new_size) {
  Impl& impl = *static_cast<Impl*>(ud);
  // For a new block Lua passes a type tag instead of a size in old_size, and counting it would
  // corrupt used.
  if (ptr == nullptr) old_size = 0;
  if (new_size == 0) {
    impl.used -= old_size;
    std::free(ptr);
    return nullptr;
  }
  // Only growth is refused, because Lua counts on shrinking a block to succeed. With a limit of
  // 1000 and used at 900, growing a block from 100 to 250 would make 1050, so it fails.
  if (new_size > old_size && impl.used - old_size + new_size > impl.options.memory_limit) {
    // Lua raises its memory error; the script is stopped at its next
    // instruction even if it catches that.
    impl.memory_exceeded = true;
    if (!impl.stop_reason) impl.stop_reason = "memory";
    return nullptr;
  }
  void* block = std::realloc(ptr, new_size);
  if (block != nullptr) impl.used = impl.used - old_size + new_size;
  return block;
}

void ScriptEngine::Impl::Hook(lua_State* L, lua_Debug*) {
  Impl& impl = Of(L);
  // Busy runs before the second test, so a stop requested during the call takes effect at this
  // same instruction.
  if (!impl.stop_reason) impl.host.Busy();
  if (impl.stop_reason) {
    // From now on every instruction: a pcall that caught the stop does not
    // get far.
    lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
    impl.RaiseMark(L, &kStopMark, *impl.stop_reason);
  }
}

// The error value is a table whose metatable, found in the registry under the mark's address, says
// how the script ends. EndWithError compares it to tell a stop, a fail or an exit from an ordinary
// error. lua_error does not return.
void ScriptEngine::Impl::RaiseMark(lua_State* thread, char* mark, const std::string& message) {
  lua_createtable(thread, 0, 1);
  lua_pushlstring(thread, message.data(), message.size());
  lua_setfield(thread, -2, "message");
  lua_rawgetp(thread, LUA_REGISTRYINDEX, mark);
  lua_setmetatable(thread, -2);
  lua_error(thread);
}

// ---- running ----

void ScriptEngine::Impl::End(ScriptResult result, std::string reason) {
  // The first ending wins; a later call changes neither the outcome nor the keys.
  if (state == State::kEnded) return;
  state = State::kEnded;
  wait = {};
  if (transfer) transfer->Abandon();
  // What the script typed goes on being typed; after a stop only the
  // sequences that must go whole do.
  for (const PendingKey& k : keys) {
    if (k.whole || result != ScriptResult::kCancelled) machine.TypeKey(k.code);
  }
  keys.clear();
  outcome.result = result;
  outcome.reason = std::move(reason);
  outcome.seconds = static_cast<double>(Now() - started_ms) / 1000.0;
  if (lua != nullptr) {
    lua_close(lua);
    lua = co = nullptr;
  }
}

void ScriptEngine::Impl::EndStopped() {
  if (memory_exceeded) {
    End(ScriptResult::kFailed, options.name + ": the script used more than its memory limit of " +
                                   MemoryText(options.memory_limit) + " and was stopped");
  } else {
    End(ScriptResult::kCancelled, stop_reason.value_or("stopped"));
  }
}

void ScriptEngine::Impl::EndWithError(lua_State* thread, int status) {
  // Running over the limit decides the outcome even if the script caught the memory error and then
  // failed in another way.
  if (memory_exceeded) {
    EndStopped();
    return;
  }
  std::string message;
  if (lua_type(thread, -1) == LUA_TTABLE && lua_getmetatable(thread, -1)) {
    for (char* mark : {&kFailMark, &kStopMark, &kExitMark}) {
      // The stack now holds the error value, its metatable and the mark's metatable, compared by
      // identity. A miss pops just the last, so the next round finds the same layout.
      lua_rawgetp(thread, LUA_REGISTRYINDEX, mark);
      const bool is = lua_rawequal(thread, -1, -2);
      lua_pop(thread, 1);
      if (!is) continue;
      lua_pop(thread, 1);
      lua_getfield(thread, -1, "message");
      // The text is copied here because End closes Lua, which frees the string.
      message = lua_tostring(thread, -1) ? lua_tostring(thread, -1) : "";
      if (mark == &kStopMark) {
        EndStopped();
      } else if (mark == &kExitMark) {
        End(message.empty() ? ScriptResult::kOk : ScriptResult::kFailed, message);
      } else {
        End(ScriptResult::kFailed, message.empty() ? "fail()" : message);
      }
      return;
    }
    lua_pop(thread, 1);
  }
  if (stop_reason) {
    EndStopped();
    return;
  }
  const char* text = lua_tostring(thread, -1);
  message = text ? text : std::string("an error object of type ") + luaL_typename(thread, -1);
  if (status == LUA_ERRMEM) message = "not enough memory";
  End(ScriptResult::kFailed, message);
}

void ScriptEngine::Impl::Resume(int nargs) {
  // Goes round again within the same pass when a wait is already over as it is made: CheckWait
  // pushes the results on co and their count becomes nargs, so they come back from the yield
  // inside the script. Otherwise the wait stays set for a later Pass.
  for (;;) {
    int results = 0;
    const int status = lua_resume(co, lua, nargs, &results);
    if (status == LUA_OK) {
      End(ScriptResult::kOk, "");
      return;
    }
    if (status != LUA_YIELD) {
      EndWithError(co, status);
      return;
    }
    const bool ours = results == 1 && lua_touserdata(co, -1) == &kWaitToken;
    lua_pop(co, results);
    if (!ours) {
      End(ScriptResult::kFailed, options.name + ": coroutine.yield outside a coroutine of the script's own");
      return;
    }
    if (stop_reason) return;
    nargs = CheckWait(co, lua);
    if (nargs == kWaitError) {
      End(ScriptResult::kFailed, pattern_error);
      return;
    }
    if (nargs < 0) return;  // waits; a later pass resumes it
    wait = {};
  }
}

ScriptEngine::ScriptEngine(ScriptHost& host, Machine& machine, ScriptLine& line, ScriptOptions options)
    : impl_(std::make_unique<Impl>(host, machine, line, std::move(options))) {}

ScriptEngine::~ScriptEngine() {
  if (impl_->state != Impl::State::kEnded) impl_->End(ScriptResult::kCancelled, "the session ended");
  // The sink holds a reference to impl, so the line must drop it before impl_ is destroyed.
  impl_->line.SetSink(nullptr);
}

bool ScriptEngine::Load(const std::string& source, std::string* error) {
  Impl& impl = *impl_;
  if (impl.state != Impl::State::kNew) {
    *error = "a script is loaded already";
    return false;
  }
  if (!impl.Open(error)) return false;
  const std::string chunk = "@" + impl.options.name;
  // Mode t admits source text and refuses precompiled chunks; the @ makes Lua report the name as a
  // file in its messages.
  if (luaL_loadbufferx(impl.lua, source.data(), source.size(), chunk.c_str(), "t") != LUA_OK) {
    *error = lua_tostring(impl.lua, -1) ? lua_tostring(impl.lua, -1) : "the script does not compile";
    if (impl.memory_exceeded) *error = impl.options.name + ": too large to compile within the memory limit";
    lua_close(impl.lua);
    impl.lua = nullptr;
    return false;
  }
  impl.co = lua_newthread(impl.lua);
  lua_rotate(impl.lua, -2, 1);      // thread below the chunk
  lua_xmove(impl.lua, impl.co, 1);  // the chunk onto the thread; the thread stays referenced on L
  // Coroutines the script creates inherit this hook, so their instructions are counted too.
  lua_sethook(impl.co, Impl::Hook, LUA_MASKCOUNT, kHookInstructions);
  impl.state = Impl::State::kLoaded;
  return true;
}

bool ScriptEngine::LoadFile(const std::string& path, std::string* error) {
  auto source = ReadScriptFile(path, error);
  return source && Load(*source, error);
}

void ScriptEngine::Pass() {
  Impl& impl = *impl_;
  // A nested call has to return at once, because co cannot be resumed while it is already running.
  if (impl.in_pass || impl.state == Impl::State::kEnded || impl.state == Impl::State::kNew) return;
  impl.in_pass = true;
  if (impl.state == Impl::State::kLoaded) {
    impl.state = Impl::State::kRunning;
    impl.started_ms = impl.Now();
    impl.line.SetSink([&impl](const uint8_t* bytes, size_t count) {
      impl.received.append(reinterpret_cast<const char*>(bytes), count);
      // Trimming to half the limit, not to the limit itself, spares moving the buffer at each new
      // arrival. If the limit were 1000, 1001 bytes would shrink to the newest 500.
      if (impl.received.size() > kReceiveKeepBytes) impl.received.erase(0, impl.received.size() - kReceiveKeepBytes / 2);
      impl.received_changed = true;
    });
    impl.Resume(0);
  } else if (impl.stop_reason) {
    impl.EndStopped();
  } else {
    impl.FeedKeys();
    const int results = impl.CheckWait(impl.co, impl.lua);
    if (results == kWaitError) {
      impl.End(ScriptResult::kFailed, impl.pattern_error);
    } else if (results >= 0) {
      impl.wait = {};
      impl.Resume(results);
    }
  }
  // A stop that came while the script ran ends it now.
  if (impl.state == Impl::State::kRunning && impl.stop_reason) impl.EndStopped();
  if (impl.state == Impl::State::kEnded) impl.line.SetSink(nullptr);
  impl.in_pass = false;
}

bool ScriptEngine::Running() const {
  return impl_->state == Impl::State::kLoaded || impl_->state == Impl::State::kRunning;
}

bool ScriptEngine::Ended() const { return impl_->state == Impl::State::kEnded; }

bool ScriptEngine::Settled() const {
  const Impl& impl = *impl_;
  if (impl.state != Impl::State::kEnded || !impl.KeysTaken() || TypeAheadPending() != 0) return false;
  // TransmitWaiting gets the port counted from 1, Com the same port counted from 0.
  const int16_t port = static_cast<int16_t>(impl.options.port + 1);
  return TransmitWaiting(port) == 0 && impl.machine.Com(impl.options.port).Snapshot().tx_count == 0 &&
         impl.line.QuietSinceMs() <= impl.host.NowMs();
}

bool CheckScript(const std::string& source, const std::string& name, std::string* error) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    *error = "not enough memory to start Lua";
    return false;
  }
  const std::string chunk = "@" + name;
  const bool ok = luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t") == LUA_OK;
  if (!ok) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : name + ": does not compile";
  lua_close(L);
  return ok;
}

// Returns 0 for a pass at once, -1 when no time is known, and otherwise the earliest of the wait's
// deadline, the quiet moment, the transfer's time and the next paced key.
int64_t ScriptEngine::WakeAtMs() const {
  const Impl& impl = *impl_;
  if (impl.state == Impl::State::kLoaded) return 0;
  if (impl.state != Impl::State::kRunning) return -1;
  if (impl.stop_reason) return 0;
  // Keys to type: at once while the keyboard has room for them (the
  // machine feeds its queue at its next interrupt point); a full keyboard
  // is emptied by the program, whose passes feed the rest.
  const Machine::State& s = impl.machine.Internals();
  const size_t queued = s.typed_keys.size() + static_cast<size_t>(s.keyboard.Count());
  int64_t keys_at = -1;
  if (!impl.keys.empty() && impl.Paced()) {
    // The next paced key's time; a key the program has not taken yet moves
    // the keys on when it is taken.
    if (queued == 0) keys_at = std::max<int64_t>(impl.next_key_ms, 0);
  } else if (!impl.keys.empty() && queued < kKeyBufferRoom) {
    return 0;
  }
  if (impl.machine.KeysToFeed()) return 0;
  int64_t at = impl.wait.deadline_ms;
  if (impl.wait.kind == Impl::WaitKind::kQuiet) {
    const int64_t quiet_at = impl.line.QuietSinceMs() + impl.wait.quiet_ms;
    // A negative time means none, so min is taken only once both are real: with quiet_at 5200, a
    // deadline of -1 gives 5200 and one of 5000 gives 5000.
    at = at < 0 ? quiet_at : std::min(at, quiet_at);
  }
  if (impl.wait.kind == Impl::WaitKind::kTransfer && impl.transfer) {
    const int64_t t = impl.transfer->WakeAtMs();
    if (t >= 0) at = at < 0 ? t : std::min(at, t);
  }
  if (keys_at >= 0) at = at < 0 ? keys_at : std::min(at, keys_at);
  return at;
}

void ScriptEngine::Stop(const std::string& why) {
  if (!impl_->stop_reason) impl_->stop_reason = why;
}

const ScriptOutcome& ScriptEngine::Outcome() const { return impl_->outcome; }

std::optional<std::string> ReadScriptFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Only the input stream is tested: copying an empty file sets failbit on text, and an empty
  // script is still returned as an empty string.
  if (in.bad()) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  return text.str();
}

