#include "script/script_engine.h"

#include <lua5.4/lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "platform/machine_state.h"
#include "platform/text_screen.h"
#include "script/key_names.h"
#include "script/line_request.h"
#include "script/script_transfer.h"
#include "session/keyboard.h"
#include "serial/port_driver.h"
#include "terminal/line_mode.h"
#include "session/session_state.h"

namespace {

// The value every wait yields, so that a yield of the script's own
// coroutines is told apart from a wait that goes out to the engine.
char kWaitToken;
// Metatables of the error values that end a script in their own way.
char kFailMark;
char kStopMark;
char kExitMark;
// The string library's find, as it was before the script ran.
char kFindKey;

constexpr size_t kKeysHigh = 4096;  // send() waits while more are untyped
constexpr size_t kKeyBufferRoom = 15;
constexpr size_t kMaxOutputBytes = 1u << 20;
constexpr int64_t kLineSettleMs = 2000;
// CheckWait's answer for a wait that turned out an error (pattern_error).
constexpr int kWaitError = -2;

// Coroutines of the script pass the engine's waits out to it and its
// answers back in.
constexpr const char* kPrelude = R"lua(
local token = ...
local resume, yield, status, create = coroutine.resume, coroutine.yield, coroutine.status, coroutine.create
local pack, unpack = table.pack, table.unpack
local function pass(co, ok, first, ...)
  if ok and first == token and status(co) == "suspended" then
    return pass(co, resume(co, yield(token)))
  end
  return ok, first, ...
end
coroutine.resume = function(co, ...) return pass(co, resume(co, ...)) end
coroutine.wrap = function(f)
  local co = create(f)
  return function(...)
    local r = pack(coroutine.resume(co, ...))
    if not r[1] then error(r[2], 0) end
    return unpack(r, 2, r.n)
  end
end
)lua";

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string MemoryText(size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

int64_t SecondsToMs(lua_Number seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 1e9) return static_cast<int64_t>(1e12);
  return static_cast<int64_t>(seconds * 1000.0 + 0.5);
}

}  // namespace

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
  void Output(const std::string& text);
  bool KeysTaken() const;
  int64_t Now() { return host.NowMs(); }

  ScriptHost& host;
  Machine& machine;
  ScriptLine& line;
  ScriptOptions options;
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

// ---- Lua's memory and the hook ----

void* ScriptEngine::Impl::Allocate(void* ud, void* ptr, size_t old_size, size_t new_size) {
  Impl& impl = *static_cast<Impl*>(ud);
  if (ptr == nullptr) old_size = 0;
  if (new_size == 0) {
    impl.used -= old_size;
    std::free(ptr);
    return nullptr;
  }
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
  if (!impl.stop_reason) impl.host.Busy();
  if (impl.stop_reason) {
    // From now on every instruction: a pcall that caught the stop does not
    // get far.
    lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
    impl.RaiseMark(L, &kStopMark, *impl.stop_reason);
  }
}

void ScriptEngine::Impl::RaiseMark(lua_State* thread, char* mark, const std::string& message) {
  lua_createtable(thread, 0, 1);
  lua_pushlstring(thread, message.data(), message.size());
  lua_setfield(thread, -2, "message");
  lua_rawgetp(thread, LUA_REGISTRYINDEX, mark);
  lua_setmetatable(thread, -2);
  lua_error(thread);
}

// ---- the functions a script calls ----

namespace {

using Impl = ScriptEngine::Impl;

int64_t OptSecondsMs(lua_State* L, int index, int64_t otherwise) {
  if (lua_isnoneornil(L, index)) return otherwise;
  const lua_Number s = luaL_checknumber(L, index);
  luaL_argcheck(L, s >= 0, index, "seconds must not be negative");
  return SecondsToMs(s);
}

int LuaSend(lua_State* L) {
  Impl& impl = Impl::Of(L);
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  impl.TypeKeys(std::string(text, length), false);
  if (impl.keys.size() <= kKeysHigh) return 0;
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kKeys;
  return impl.YieldWait(L);
}

int LuaKey(lua_State* L) {
  Impl& impl = Impl::Of(L);
  const char* name = luaL_checkstring(L, 1);
  const auto code = KeyForName(name);
  if (!code) {
    return luaL_error(L, "key: unknown key name '%s'; the names are %s", name, KeyNameExamples().c_str());
  }
  impl.keys.push_back({*code, false});
  impl.FeedKeys();
  return 0;
}

// expect(pattern [, seconds]) or expect{ p1, p2, ..., timeout = s, plain = true }.
int LuaExpect(lua_State* L) {
  Impl& impl = Impl::Of(L);
  Impl::Wait w;
  w.kind = Impl::WaitKind::kExpect;
  int64_t timeout_ms = impl.options.timeout_ms;
  if (lua_istable(L, 1)) {
    w.alternatives = true;
    const lua_Integer n = luaL_len(L, 1);
    luaL_argcheck(L, n > 0, 1, "expect{} needs at least one pattern");
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_geti(L, 1, i);
      size_t length = 0;
      const char* p = lua_tolstring(L, -1, &length);
      if (p == nullptr) return luaL_error(L, "expect: alternative %d is not a string", static_cast<int>(i));
      w.patterns.emplace_back(p, length);
      lua_pop(L, 1);
    }
    lua_getfield(L, 1, "timeout");
    timeout_ms = OptSecondsMs(L, -1, timeout_ms);
    lua_pop(L, 1);
    lua_getfield(L, 1, "plain");
    w.plain = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  } else {
    size_t length = 0;
    const char* p = luaL_checklstring(L, 1, &length);
    w.patterns.emplace_back(p, length);
    timeout_ms = OptSecondsMs(L, 2, timeout_ms);
  }
  // A malformed pattern is an error at the script's line, not a time-out.
  if (!w.plain) {
    for (const std::string& p : w.patterns) {
      lua_rawgetp(L, LUA_REGISTRYINDEX, &kFindKey);
      lua_pushliteral(L, "");
      lua_pushlstring(L, p.data(), p.size());
      if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
        const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "bad pattern";
        return luaL_error(L, "expect: pattern '%s': %s", p.c_str(), message.c_str());
      }
    }
  }
  w.deadline_ms = impl.Now() + timeout_ms;
  luaL_where(L, 1);
  w.where = lua_tostring(L, -1);
  lua_pop(L, 1);
  impl.wait = std::move(w);
  impl.received_changed = true;
  return impl.YieldWait(L);
}

int LuaWait(lua_State* L) {
  Impl& impl = Impl::Of(L);
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kTime;
  impl.wait.deadline_ms = impl.Now() + OptSecondsMs(L, 1, 0);
  luaL_checknumber(L, 1);
  return impl.YieldWait(L);
}

// quiet(seconds [, at_most]).
int LuaQuiet(lua_State* L) {
  Impl& impl = Impl::Of(L);
  luaL_checknumber(L, 1);
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kQuiet;
  impl.wait.quiet_ms = OptSecondsMs(L, 1, 0);
  impl.wait.deadline_ms = lua_isnoneornil(L, 2) ? -1 : impl.Now() + OptSecondsMs(L, 2, 0);
  return impl.YieldWait(L);
}

// quel(command [, seconds] [, {checksum = true, timeout = s}]).
int LuaQuel(lua_State* L) {
  Impl& impl = Impl::Of(L);
  size_t length = 0;
  const char* command = luaL_checklstring(L, 1, &length);
  int64_t timeout_ms = kDefaultQuelTimeoutMs;
  bool checksum = false;
  int options = 0;
  if (lua_istable(L, 2)) {
    options = 2;
  } else {
    timeout_ms = OptSecondsMs(L, 2, timeout_ms);
    if (lua_istable(L, 3)) options = 3;
  }
  if (options != 0) {
    lua_getfield(L, options, "checksum");
    checksum = lua_toboolean(L, -1) != 0;
    lua_getfield(L, options, "timeout");
    timeout_ms = OptSecondsMs(L, -1, timeout_ms);
    lua_pop(L, 2);
  }
  std::string typed(command, length);
  if (typed.find('\r') != std::string::npos) return luaL_error(L, "quel: the command holds a CR; give one line");
  // Line command mode adds the digits itself when its checksum is on;
  // otherwise they are typed with the command, so the wire is the same.
  const bool line_mode = LineMode != 0;
  if ((checksum || ChecksumOn) && !(line_mode && ChecksumOn)) {
    uint8_t sum = 0;
    for (unsigned char c : typed) sum = static_cast<uint8_t>(sum + c);
    static constexpr char kHex[] = "0123456789ABCDEF";
    typed += kHex[sum >> 4];
    typed += kHex[sum & 0x0F];
  }
  // The reply is what comes after the command, not what waited before it.
  impl.received.clear();
  impl.TypeKeys(typed + "\r", false);
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kQuel;
  impl.wait.deadline_ms = impl.Now() + timeout_ms;
  return impl.YieldWait(L);
}

std::optional<std::vector<std::string>> RunWords(lua_State* L, const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (word.size() >= static_cast<size_t>(kAutoParamSize)) {
      luaL_error(L, "load: run argument '%s' is longer than %d characters", word.c_str(), kAutoParamSize - 1);
    }
    words.push_back(word);
  }
  if (words.size() > 4) luaL_error(L, "load: run takes at most four arguments, %d given", static_cast<int>(words.size()));
  return words;
}

int StartTransfer(lua_State* L, TransferRequest request) {
  Impl& impl = Impl::Of(L);
  if (!impl.transfer) {
    impl.transfer = std::make_unique<ScriptTransfer>(impl.machine, impl.line, impl.options.timeout_ms,
                                                     [&impl] { impl.received.clear(); });
  }
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kTransfer;
  if (auto refused = impl.transfer->Start(request, impl.Now())) {
    // Reported like any failed transfer: the script decides.
    impl.wait.kind = Impl::WaitKind::kNone;
    lua_createtable(L, 0, 6);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "ok");
    lua_pushstring(L, refused->reason.c_str());
    lua_setfield(L, -2, "reason");
    for (const char* field : {"bytes", "blocks", "naks", "seconds"}) {
      lua_pushinteger(L, 0);
      lua_setfield(L, -2, field);
    }
    return 1;
  }
  return impl.YieldWait(L);
}

// load(file [, {run = "ARGS", type = true}]).
int LuaLoad(lua_State* L) {
  TransferRequest r;
  r.kind = TransferRequest::Kind::kLoad;
  r.file = luaL_checkstring(L, 1);
  if (!lua_isnoneornil(L, 2)) {
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 2, "type");
    if (!lua_isnil(L, -1)) r.type = lua_toboolean(L, -1) != 0;
    lua_getfield(L, 2, "run");
    if (!lua_isnil(L, -1)) {
      const char* words = lua_tostring(L, -1);
      if (words == nullptr) return luaL_error(L, "load: run must be a string of arguments");
      r.run = RunWords(L, words);
    }
    lua_pop(L, 2);
  }
  return StartTransfer(L, std::move(r));
}

// osupdate(image [, {type = "osupdate\r"}]).
int LuaOsUpdate(lua_State* L) {
  TransferRequest r;
  r.kind = TransferRequest::Kind::kOsUpdate;
  r.file = luaL_optstring(L, 1, "main.img");
  if (!lua_isnoneornil(L, 2)) {
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 2, "type");
    if (!lua_isnil(L, -1)) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      if (text == nullptr) return luaL_error(L, "osupdate: type must be the text to type");
      r.type_text.assign(text, length);
    }
    lua_pop(L, 1);
  }
  return StartTransfer(L, std::move(r));
}

// line{ baud = N, frame = "8N1" }.
int LuaLine(lua_State* L) {
  Impl& impl = Impl::Of(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  LineRequest request;
  std::string error;
  lua_getfield(L, 1, "baud");
  if (!lua_isnil(L, -1)) {
    lua_Integer baud = 0;
    if (!lua_isinteger(L, -1) || !CheckBaud(baud = lua_tointeger(L, -1), &error)) {
      return luaL_error(L, "line: %s", error.empty() ? "baud must be a number" : error.c_str());
    }
    request.baud = static_cast<int32_t>(baud);
  }
  lua_getfield(L, 1, "frame");
  if (!lua_isnil(L, -1)) {
    const char* frame = lua_tostring(L, -1);
    if (frame == nullptr || !ParseFrameText(frame, &request, &error)) {
      return luaL_error(L, "line: %s", frame == nullptr ? "frame must be a text like \"8N1\"" : error.c_str());
    }
  }
  lua_pop(L, 2);
  const int16_t port = ActivePort;
  // What the line ends with, for the wait.
  LineFraming f;
  const int32_t baud = request.baud.value_or(BaudRates[std::clamp<int16_t>(PortSettings.BaudIndex[port], 0, BaudLastIndex)]);
  f.divisor = static_cast<uint16_t>(115200 / baud);
  f.data_bits = request.data_bits.value_or(DataBitsValues[std::clamp<int16_t>(PortSettings.DataBitsIndex[port], 0, 3)]);
  f.parity = static_cast<Parity>(request.parity.value_or(std::clamp<int16_t>(PortSettings.ParityIndex[port], 0, 4)));
  f.stop_bits = request.stop_bits.value_or(StopBitsValues[std::clamp<int16_t>(PortSettings.StopBitsIndex[port], 0, 1)]);
  for (uint16_t k : SetupKeysFor(port, request)) impl.keys.push_back({k, true});
  impl.FeedKeys();
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kLine;
  impl.wait.framing = f;
  impl.wait.deadline_ms = impl.Now() + kLineSettleMs;
  return impl.YieldWait(L);
}

int LuaSendBreak(lua_State* L) {
  Impl& impl = Impl::Of(L);
  std::string why;
  if (impl.line.SendBreak(&why)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  lua_pushstring(L, why.c_str());
  return 2;
}

int LuaScreen(lua_State* L) {
  Impl& impl = Impl::Of(L);
  const uint8_t* video = impl.machine.Video().Displayed();
  std::string text;
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int col = 0; col < kTextCols; ++col) line += static_cast<char>(video[(row * kTextCols + col) * 2]);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    if (row > 0) text += '\n';
    text += line;
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int LuaPrint(lua_State* L) {
  Impl& impl = Impl::Of(L);
  const int n = lua_gettop(L);
  std::string text;
  for (int i = 1; i <= n; ++i) {
    size_t length = 0;
    const char* s = luaL_tolstring(L, i, &length);
    if (i > 1) text += '\t';
    text.append(s, length);
    lua_pop(L, 1);
  }
  impl.Output(text);
  return 0;
}

int LuaResult(lua_State* L) {
  Impl& impl = Impl::Of(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  std::vector<std::pair<std::string, std::string>> found;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING) return luaL_error(L, "result: give names = values (a key is not a name)");
    const std::string name = lua_tostring(L, -2);
    std::string json;
    switch (lua_type(L, -1)) {
      case LUA_TSTRING:
        json = JsonString(lua_tostring(L, -1));
        break;
      case LUA_TBOOLEAN:
        json = lua_toboolean(L, -1) ? "true" : "false";
        break;
      case LUA_TNUMBER:
        if (lua_isinteger(L, -1)) {
          json = std::to_string(lua_tointeger(L, -1));
        } else {
          char number[40];
          const lua_Number v = lua_tonumber(L, -1);
          if (v != v || v - v != 0) return luaL_error(L, "result: '%s' is not a finite number", name.c_str());
          std::snprintf(number, sizeof number, "%.17g", v);
          json = number;
        }
        break;
      default:
        return luaL_error(L, "result: the value of '%s' is a %s; give a string, number or boolean", name.c_str(),
                          luaL_typename(L, -1));
    }
    found.emplace_back(name, json);
    lua_pop(L, 1);
  }
  std::sort(found.begin(), found.end());
  for (auto& [name, json] : found) {
    auto at = std::find_if(impl.outcome.values.begin(), impl.outcome.values.end(),
                           [&](const auto& v) { return v.first == name; });
    if (at != impl.outcome.values.end()) {
      at->second = json;
    } else {
      impl.outcome.values.emplace_back(name, json);
    }
  }
  return 0;
}

int LuaFail(lua_State* L) {
  Impl& impl = Impl::Of(L);
  size_t length = 0;
  const char* message = luaL_tolstring(L, 1, &length);
  impl.RaiseMark(L, &kFailMark, std::string(message, length));
  return 0;
}

// os.exit ends the script, not the program that runs it.
int LuaExit(lua_State* L) {
  Impl& impl = Impl::Of(L);
  const bool ok = lua_isnoneornil(L, 1) || (lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : luaL_checkinteger(L, 1) == 0);
  impl.RaiseMark(L, &kExitMark, ok ? "" : "os.exit with a failure status");
  return 0;
}

// A script has no keyboard of its own: reading stdin would stop the program.
int LuaNoStdin(lua_State* L) {
  return luaL_error(L, "a script cannot read the keyboard (standard input); give what it needs after -- as arg");
}

}  // namespace

bool ScriptEngine::Impl::Open(std::string* error) {
  lua = lua_newstate(Allocate, this);
  if (lua == nullptr) {
    *error = "not enough memory to start Lua";
    return false;
  }
  *static_cast<Impl**>(lua_getextraspace(lua)) = this;
  luaL_openlibs(lua);
  for (char* mark : {&kFailMark, &kStopMark, &kExitMark}) {
    lua_newtable(lua);
    lua_rawsetp(lua, LUA_REGISTRYINDEX, mark);
  }
  lua_getglobal(lua, "string");
  lua_getfield(lua, -1, "find");
  lua_rawsetp(lua, LUA_REGISTRYINDEX, &kFindKey);
  lua_pop(lua, 1);
  Register();
  if (luaL_loadbufferx(lua, kPrelude, std::strlen(kPrelude), "=prelude", "t") != LUA_OK) {
    *error = lua_tostring(lua, -1);
    return false;
  }
  lua_pushlightuserdata(lua, &kWaitToken);
  if (lua_pcall(lua, 1, 0, 0) != LUA_OK) {
    *error = lua_tostring(lua, -1);
    return false;
  }
  return true;
}

void ScriptEngine::Impl::Register() {
  static constexpr luaL_Reg kFunctions[] = {
      {"send", LuaSend},     {"key", LuaKey},         {"expect", LuaExpect},   {"wait", LuaWait},
      {"quiet", LuaQuiet},   {"quel", LuaQuel},       {"load", LuaLoad},       {"osupdate", LuaOsUpdate},
      {"line", LuaLine},     {"sendbreak", LuaSendBreak}, {"screen", LuaScreen}, {"print", LuaPrint},
      {"result", LuaResult}, {"fail", LuaFail},       {nullptr, nullptr},
  };
  // Lua's own load (a chunk from a string) stays under another name.
  lua_getglobal(lua, "load");
  lua_setglobal(lua, "loadchunk");
  lua_pushglobaltable(lua);
  luaL_setfuncs(lua, kFunctions, 0);
  lua_pop(lua, 1);
  lua_getglobal(lua, "os");
  lua_pushcfunction(lua, LuaExit);
  lua_setfield(lua, -2, "exit");
  lua_pop(lua, 1);
  lua_getglobal(lua, "io");
  lua_pushcfunction(lua, LuaNoStdin);
  lua_setfield(lua, -2, "read");
  lua_pop(lua, 1);
  lua_pushstring(lua, options.line_name.c_str());
  lua_setglobal(lua, "LINE");
  lua_createtable(lua, static_cast<int>(options.args.size()), 1);
  lua_pushstring(lua, options.name.c_str());
  lua_rawseti(lua, -2, 0);
  for (size_t i = 0; i < options.args.size(); ++i) {
    lua_pushstring(lua, options.args[i].c_str());
    lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(lua, "arg");
}

// ---- waiting ----

bool ScriptEngine::Impl::KeysTaken() const {
  const Machine::State& s = machine.Internals();
  return keys.empty() && s.typed_keys.empty() && s.keyboard.Empty();
}

int ScriptEngine::Impl::YieldWait(lua_State* thread) {
  // Often the wait is over already (the text came before the expect).
  const int results = CheckWait(thread, thread);
  if (results == kWaitError) {
    lua_pushstring(thread, pattern_error.c_str());
    return lua_error(thread);
  }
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
  const int status = lua_pcall(work, 4, LUA_MULTRET, 0);
  if (status != LUA_OK && pattern_error.empty()) {
    const char* message = lua_tostring(work, -1);
    pattern_error = wait.where + " expect: pattern '" + wait.patterns[i] + "': " + (message ? message : "bad pattern");
  }
  if (status != LUA_OK || lua_isnil(work, top + 1)) {
    lua_settop(work, top);
    return 0;
  }
  return lua_gettop(work) - top;
}

int ScriptEngine::Impl::MatchExpect(lua_State* target, lua_State* work) {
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
    if (best < 0 || end < best_end) {
      best = static_cast<int>(i);
      best_start = start;
      best_end = end;
    }
  }
  if (best < 0) return -1;
  // The best one again, for its captures: start, end, captures...
  const int found = Find(work, static_cast<size_t>(best));
  lua_remove(work, top + 1);
  lua_remove(work, top + 1);
  int count = 0;
  if (wait.alternatives) {
    lua_pushinteger(work, best + 1);
    lua_insert(work, top + 1);
    ++count;
  }
  const size_t from = static_cast<size_t>(best_start - 1);
  const size_t length = best_end >= best_start ? static_cast<size_t>(best_end - best_start + 1) : 0;
  lua_pushlstring(work, received.data() + from, length);
  lua_insert(work, top + 1 + count);
  count += 1 + (found - 2);
  if (work != target) lua_xmove(work, target, count);
  received.erase(0, static_cast<size_t>(best_end));
  return count;
}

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
      if (KeysTaken() && now >= line.QuietSinceMs() + wait.quiet_ms) {
        lua_pushboolean(thread, 1);
        return 1;
      }
      if (!late) return -1;
      lua_pushnil(thread);
      lua_pushliteral(thread, "timeout");
      return 2;
    case WaitKind::kQuel: {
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
  for (unsigned char c : text) keys.push_back({c, whole});
  FeedKeys();
}

void ScriptEngine::Impl::FeedKeys() {
  Machine::State& s = machine.Internals();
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
    if (output_bytes <= kMaxOutputBytes) {
      output_bytes += line_text.size() + 1;
      outcome.output.push_back(output_bytes > kMaxOutputBytes ? "(output cut: more than 1 MiB printed)" : line_text);
    }
    host.Print(line_text);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// ---- running ----

void ScriptEngine::Impl::End(ScriptResult result, std::string reason) {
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
  if (memory_exceeded) {
    EndStopped();
    return;
  }
  std::string message;
  if (lua_type(thread, -1) == LUA_TTABLE && lua_getmetatable(thread, -1)) {
    for (char* mark : {&kFailMark, &kStopMark, &kExitMark}) {
      lua_rawgetp(thread, LUA_REGISTRYINDEX, mark);
      const bool is = lua_rawequal(thread, -1, -2);
      lua_pop(thread, 1);
      if (!is) continue;
      lua_pop(thread, 1);
      lua_getfield(thread, -1, "message");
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
  if (impl.in_pass || impl.state == Impl::State::kEnded || impl.state == Impl::State::kNew) return;
  impl.in_pass = true;
  if (impl.state == Impl::State::kLoaded) {
    impl.state = Impl::State::kRunning;
    impl.started_ms = impl.Now();
    impl.line.SetSink([&impl](const uint8_t* bytes, size_t count) {
      impl.received.append(reinterpret_cast<const char*>(bytes), count);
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
  if (!impl.keys.empty() && queued < kKeyBufferRoom) return 0;
  if (impl.machine.KeysToFeed()) return 0;
  int64_t at = impl.wait.deadline_ms;
  if (impl.wait.kind == Impl::WaitKind::kQuiet) {
    const int64_t quiet_at = impl.line.QuietSinceMs() + impl.wait.quiet_ms;
    at = at < 0 ? quiet_at : std::min(at, quiet_at);
  }
  if (impl.wait.kind == Impl::WaitKind::kTransfer && impl.transfer) {
    const int64_t t = impl.transfer->WakeAtMs();
    if (t >= 0) at = at < 0 ? t : std::min(at, t);
  }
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
  if (in.bad()) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  return text.str();
}
