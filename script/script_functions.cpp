// The functions a script calls (send, key, expect, ... fail), and the
// Lua state they are registered in.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/machine_state.h"
#include "platform/text_screen.h"
#include "script/engine_impl.h"
#include "script/json_text.h"
#include "script/key_names.h"
#include "script/line_request.h"
#include "script/script_transfer.h"
#include "serial/port_driver.h"
#include "session/session_state.h"
#include "terminal/line_mode.h"

using namespace script_detail;

namespace script_detail {

// Rounds to the nearest millisecond: 0.0016 s gives 1.6 + 0.5 = 2.1, cut to 2. The first test is
// written so that NaN fails it and gives 0 like zero and negative values. Beyond 1e9 seconds the
// result stays at 1e12 ms, which keeps the cast in range and leaves room to add it to a clock
// value.
int64_t SecondsToMs(lua_Number seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 1e9) return static_cast<int64_t>(1e12);
  return static_cast<int64_t>(seconds * 1000.0 + 0.5);
}

}  // namespace script_detail

namespace {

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

}  // namespace

// ---- the functions a script calls ----

namespace {

using Impl = ScriptEngine::Impl;

// `otherwise` is in milliseconds and comes back unchanged when the argument is missing or nil; a
// given argument is in seconds. A negative number is an argument error, and so is NaN, since it
// fails the same comparison.
int64_t OptSecondsMs(lua_State* L, int index, int64_t otherwise) {
  if (lua_isnoneornil(L, index)) return otherwise;
  const lua_Number s = luaL_checknumber(L, index);
  luaL_argcheck(L, s >= 0, index, "seconds must not be negative");
  return SecondsToMs(s);
}

// Queues the text and returns at once while no more than kKeysHigh keys are waiting. Past that it
// yields, so that a script sending in a loop cannot grow the queue without end. The length is
// passed along, so a NUL inside the text is typed too.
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

// Queues one key by name and offers it to the machine at once. Unlike send() it does not yield,
// however long the queue is.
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
  // Built in a local and moved into impl.wait only at the end, so an argument error raised on the
  // way leaves the engine's wait as it was.
  Impl::Wait w;
  w.kind = Impl::WaitKind::kExpect;
  int64_t timeout_ms = impl.options.timeout_ms;
  if (lua_istable(L, 1)) {
    // Tells the table form from the plain one even when the table holds a single pattern.
    w.alternatives = true;
    const lua_Integer n = luaL_len(L, 1);
    luaL_argcheck(L, n > 0, 1, "expect{} needs at least one pattern");
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_geti(L, 1, i);
      size_t length = 0;
      // A number is taken as its text; the conversion changes the copy on the stack and not the
      // script's table. Everything else that is not a string gives null.
      const char* p = lua_tolstring(L, -1, &length);
      if (p == nullptr) return luaL_error(L, "expect: alternative %d is not a string", static_cast<int>(i));
      w.patterns.emplace_back(p, length);
      lua_pop(L, 1);
    }
    // In seconds like the second argument of the plain form; when absent, the time-out from the
    // options stays.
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
      // The find function that Open put in the registry, so a script that assigns its own
      // string.find does not change this check. Plain patterns skip it because they have no syntax
      // to get wrong.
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
  // The position of the script's call, taken while that call is still on top of the stack and kept
  // with the wait for later messages.
  luaL_where(L, 1);
  w.where = lua_tostring(L, -1);
  lua_pop(L, 1);
  impl.wait = std::move(w);
  // Set although this call brought no byte: text left from before it may match already.
  impl.received_changed = true;
  return impl.YieldWait(L);
}

// Even wait(0) yields: its deadline is the present moment, so the host gets a turn.
int LuaWait(lua_State* L) {
  Impl& impl = Impl::Of(L);
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kTime;
  impl.wait.deadline_ms = impl.Now() + OptSecondsMs(L, 1, 0);
  // This is what refuses a missing or nil argument, which OptSecondsMs has just taken as 0.
  luaL_checknumber(L, 1);
  return impl.YieldWait(L);
}

// quiet(seconds [, at_most]).
int LuaQuiet(lua_State* L) {
  Impl& impl = Impl::Of(L);
  // Makes the first argument compulsory, since OptSecondsMs further down would read nil as 0.
  luaL_checknumber(L, 1);
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kQuiet;
  impl.wait.quiet_ms = OptSecondsMs(L, 1, 0);
  // -1 means no limit. quiet(0.5) sets quiet_ms to 500 and may wait for as long as the line keeps
  // talking; quiet(0.5, 10) also sets a deadline ten seconds from now.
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
  // The options table may stand second or, after the seconds, third. A timeout in the table wins
  // over the seconds argument: quel(c, 2, {timeout = 5}) first sets 2000 ms and then replaces it
  // with 5000.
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
  // The closing CR is added below, so one inside the command would make two lines of it, and the
  // reply could not be told from that of the first.
  if (typed.find('\r') != std::string::npos) return luaL_error(L, "quel: the command holds a CR; give one line");
  // Line command mode adds the digits itself when its checksum is on;
  // otherwise they are typed with the command, so the wire is the same.
  const bool line_mode = LineMode != 0;
  // Digits are added when the call or the program's setting asks for them, except where line mode
  // will add them itself. With checksum = true, ChecksumOn off and line mode on they are still
  // added here.
  if ((checksum || ChecksumOn) && !(line_mode && ChecksumOn)) {
    // The sum of the command's bytes modulo 256, as two upper-case hex digits, high digit first.
    // "PA" is 50h + 41h = 91h, so PA91 is typed; "zzz" adds up to 16Eh, which wraps to 6E.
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
  // Counted from the moment the keys are queued, so the time they need to go out is part of the
  // time-out.
  impl.wait.deadline_ms = impl.Now() + timeout_ms;
  return impl.YieldWait(L);
}

// Splits at white space, so repeated blanks make no empty words. A text without words gives an
// empty list and not nullopt, and the difference matters: with an empty list the loaded program is
// still run, without arguments, while without a list it is not run at all.
std::optional<std::vector<std::string>> RunWords(lua_State* L, const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    // The size includes the closing NUL, so a word may hold one character less.
    if (word.size() >= static_cast<size_t>(kAutoParamSize)) {
      luaL_error(L, "load: run argument '%s' is longer than %d characters", word.c_str(), kAutoParamSize - 1);
    }
    words.push_back(word);
  }
  if (words.size() > 4) luaL_error(L, "load: run takes at most four arguments, %d given", static_cast<int>(words.size()));
  return words;
}

// The common end of load() and osupdate(). A transfer that starts makes the script yield; one that
// is refused gives its result table at once, without a wait.
int StartTransfer(lua_State* L, TransferRequest request) {
  Impl& impl = Impl::Of(L);
  // Made at the first transfer and kept for later ones. The callback lets it empty the receive
  // buffer at the points where old text would mislead the next expect().
  if (!impl.transfer) {
    impl.transfer = std::make_unique<ScriptTransfer>(impl.machine, impl.line, impl.options.timeout_ms,
                                                     [&impl] { impl.received.clear(); });
  }
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kTransfer;
  if (auto refused = impl.transfer->Start(request, impl.Now())) {
    // Reported like any failed transfer: the script decides.
    impl.wait.kind = Impl::WaitKind::kNone;
    // The counts are filled in as zeros, so a script can read them after a refusal without testing
    // for nil.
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
    // Only a given value replaces the request's default. With false, Start arms the download but
    // does not type the load command.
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
    // Without this field the request keeps its own default text.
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
    // lua_isinteger accepts neither a string nor a float, so "9600" and 9600.0 are both refused
    // before CheckBaud sees them.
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
  // What the request leaves out comes from the port's present settings. Each index is clamped to
  // its table first, so a setting out of range cannot read past the end.
  const int32_t baud = request.baud.value_or(BaudRates[std::clamp<int16_t>(PortSettings.BaudIndex[port], 0, BaudLastIndex)]);
  // 9600 baud gives 12 and 38400 gives 3.
  f.divisor = static_cast<uint16_t>(115200 / baud);
  f.data_bits = request.data_bits.value_or(DataBitsValues[std::clamp<int16_t>(PortSettings.DataBitsIndex[port], 0, 3)]);
  // The parity index is cast directly, so the order of the setup's parity choices must stay that
  // of the Parity enum.
  f.parity = static_cast<Parity>(request.parity.value_or(std::clamp<int16_t>(PortSettings.ParityIndex[port], 0, 4)));
  f.stop_bits = request.stop_bits.value_or(StopBitsValues[std::clamp<int16_t>(PortSettings.StopBitsIndex[port], 0, 1)]);
  // Marked true, where key() marks its keys false: a setup sequence cut off halfway would leave
  // the program in its setup screens.
  for (uint16_t k : SetupKeysFor(port, request)) impl.keys.push_back({k, true});
  impl.FeedKeys();
  impl.wait = {};
  impl.wait.kind = Impl::WaitKind::kLine;
  // The wait carries the framing expected at the end, with kLineSettleMs as the time allowed for
  // getting there.
  impl.wait.framing = f;
  impl.wait.deadline_ms = impl.Now() + kLineSettleMs;
  return impl.YieldWait(L);
}

// Gives true, or nil and a reason in Lua's usual manner, so assert(sendbreak()) raises the reason
// as an error.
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

// Reads the displayed text memory, where a cell takes two bytes and the character is the first,
// hence the factor 2. Characters are copied as they are, without conversion. Rows are joined by
// line feeds with none after the last, and an empty row stays as an empty line, so row numbers can
// be counted.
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
    // Follows __tostring as Lua's own print does, and pushes the text it makes, which is why one
    // value is popped in each turn.
    const char* s = luaL_tolstring(L, i, &length);
    if (i > 1) text += '\t';
    text.append(s, length);
    lua_pop(L, 1);
  }
  impl.Output(text);
  return 0;
}

// Collects and checks the whole table before touching the outcome, so a bad value leaves the
// results of earlier calls as they were.
int LuaResult(lua_State* L) {
  Impl& impl = Impl::Of(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  std::vector<std::pair<std::string, std::string>> found;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    // Must come before lua_tostring: that call would turn a number key into a string in place and
    // confuse lua_next.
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
          // Infinity minus itself is NaN, which differs from 0, so the second test catches both
          // infinities. JSON has no form for these values.
          if (v != v || v - v != 0) return luaL_error(L, "result: '%s' is not a finite number", name.c_str());
          // Seventeen digits bring a double back exactly; 0.1 is written as 0.10000000000000001.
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
  // lua_next gives no fixed order, so each call's names are sorted. A name already known keeps its
  // place and takes the new value: result{b=1, a=2} and then result{a=3, c=4} leaves a=3, b=1,
  // c=4.
  std::sort(found.begin(), found.end());
  for (const auto& value : found) {
    auto at = std::find_if(impl.outcome.values.begin(), impl.outcome.values.end(),
                           [&](const auto& v) { return v.first == value.first; });
    if (at != impl.outcome.values.end()) {
      at->second = value.second;
    } else {
      impl.outcome.values.push_back(value);
    }
  }
  return 0;
}

int LuaFail(lua_State* L) {
  Impl& impl = Impl::Of(L);
  size_t length = 0;
  const char* message = luaL_tolstring(L, 1, &length);
  // Raises a mark of its own and not a text, so this end can be told from an ordinary Lua error.
  impl.RaiseMark(L, &kFailMark, std::string(message, length));
  return 0;
}

// os.exit ends the script, not the program that runs it.
int LuaExit(lua_State* L) {
  Impl& impl = Impl::Of(L);
  // nil, true and 0 count as success, false and other integers as failure. The status number
  // itself is not kept.
  const bool ok = lua_isnoneornil(L, 1) || (lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : luaL_checkinteger(L, 1) == 0);
  impl.RaiseMark(L, &kExitMark, ok ? "" : "os.exit with a failure status");
  return 0;
}

// A script has no keyboard of its own: reading stdin would stop the program.
int LuaNoStdin(lua_State* L) {
  return luaL_error(L, "a script cannot read the keyboard (standard input); give what it needs after -- as arg");
}

}  // namespace

// Builds the state in a fixed order: the libraries first, because Register and the prelude replace
// some of their functions. The pointer to this object goes into the extra space, which Lua copies
// into new coroutines, so it can be found from them too.
bool ScriptEngine::Impl::Open(std::string* error) {
  lua = lua_newstate(Allocate, this);
  if (lua == nullptr) {
    *error = "not enough memory to start Lua";
    return false;
  }
  *static_cast<Impl**>(lua_getextraspace(lua)) = this;
  luaL_openlibs(lua);
  // Empty tables serve as marks because a table equals only itself, so no value that a script
  // makes can be mistaken for one.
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
  // The prelude's only argument. Its coroutine.resume compares the first yielded value with this
  // address: when equal, the yield is an engine's wait and goes further out; otherwise it is the
  // script's own and is returned as usual.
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
  // Must run before luaL_setfuncs, which puts the transfer function in the place of the global
  // load.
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
  // Index 0 lies outside the array part, hence the one extra slot. #arg therefore counts the
  // arguments without the name.
  lua_createtable(lua, static_cast<int>(options.args.size()), 1);
  lua_pushstring(lua, options.name.c_str());
  lua_rawseti(lua, -2, 0);
  for (size_t i = 0; i < options.args.size(); ++i) {
    lua_pushstring(lua, options.args[i].c_str());
    lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(lua, "arg");
}

