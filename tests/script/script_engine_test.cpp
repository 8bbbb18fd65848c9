// The script engine beside the real terminal program on the test machine:
// what a script sees of the line, what it types, how it waits, and how it
// ends (well, failed, stopped), with a scripted peer or the simulators on
// COM1.
#include <gtest/gtest.h>

#include "platform/machine_state.h"
#include "serial/port_driver.h"
#include "sim/quel.h"
#include "session/session_state.h"
#include "terminal/line_mode.h"
#include "tests/script/script_fixture.h"
#include "tests/support/case_name.h"

namespace {

// ---- expect ----

TEST_F(ScriptTest, ExpectFindsATextSplitAcrossReadsAndAnswersIt) {
  StartTerminal();
  ASSERT_TRUE(Load(R"lua(
    local m = expect("login:")
    send("admin\r")
    result{ m = m }
  )lua"));
  // The first Pump runs the script into expect() before any byte has come, so the pieces below
  // reach a wait that is already under way.
  Pump();
  for (const char* piece : {"Zarn ", "lo", "g", "in", ":"}) {
    // The check stands before the piece is sent: after "Zarn login" the script must still be
    // waiting, and only the closing ":" may end it. The loop makes no check after that last piece.
    ASSERT_FALSE(engine->Ended()) << "matched before '" << piece << "'";
    tm.Peer(0).Send(piece);
    Pump();
  }
  RunScript();
  EXPECT_EQ(engine->Outcome().result, ScriptResult::kOk) << engine->Outcome().reason;
  EXPECT_EQ(Value("m"), "\"login:\"");
  EXPECT_EQ(tm.Peer(0).SentText(), "admin\r");
}

TEST_F(ScriptTest, ExpectSeesTheWireBytesAndConsumesUpToTheEndOfTheMatch) {
  StartTerminal();
  tm.Peer(0).Send("one\r\ntwo\r\none\r\n");
  // The first expect takes "one\r\n", the second "two\r\n", the third "one", which leaves "\r\n".
  // The fourth finds no further "one" and gives up after 0.2 s. A nil field would be missing from
  // a Lua table, so d goes through tostring() to be reported.
  const ScriptOutcome& o = Run(R"lua(
    local a = expect("one\r\n")
    local b, word = expect("(%a+)\r\n")
    local c = expect("one")
    local d, why = expect("one", 0.2)
    result{ a = a, word = word, c = c, d = tostring(d), why = why }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("a"), "\"one\\u000d\\u000a\"");
  EXPECT_EQ(Value("word"), "\"two\"");
  EXPECT_EQ(Value("c"), "\"one\"");
  EXPECT_EQ(Value("d"), "\"nil\"");
  EXPECT_EQ(Value("why"), "\"timeout\"");
}

struct TimeoutCase {
  const char* name;
  const char* script;
  // The least time on the test clock that the script may take; the test allows less than 100 ms on
  // top of it.
  int64_t waited_ms;
};

class ExpectTimeout : public ScriptTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ExpectTimeout, ReturnsNilAndTimeoutWhenItsTimeIsUp) {
  StartTerminal();
  const int64_t start = tm.NowMs();
  ScriptOptions options;
  // This default counts only when the script names no time of its own. With expect("never", 1.5)
  // the wait must end near 1500 ms, so a default that won over it would break the upper bound
  // below.
  options.timeout_ms = 3000;
  const ScriptOutcome& o = Run(GetParam().script, options);
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("r"), "\"nil timeout\"");
  EXPECT_GE(tm.NowMs() - start, GetParam().waited_ms);
  EXPECT_LT(tm.NowMs() - start, GetParam().waited_ms + 100);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ExpectTimeout,
    ::testing::Values(
        TimeoutCase{"Seconds", R"lua(local a, b = expect("never", 1.5) result{ r = tostring(a) .. " " .. b })lua", 1500},
        TimeoutCase{"TableTimeout", R"lua(local a, b = expect{ "never", "nor", timeout = 0.5 } result{ r = tostring(a) .. " " .. b })lua", 500},
        TimeoutCase{"DefaultFromOptions", R"lua(local a, b = expect("never") result{ r = tostring(a) .. " " .. b })lua", 3000}),
    ByName());

TEST_F(ScriptTest, ExpectWithAlternativesGivesTheOneThatCameFirstWithItsCaptures) {
  StartTerminal();
  tm.Peer(0).Send("Load failed: ERROR 17 then OK");
  // "ERROR 17" comes earlier in the text than "OK", so the second alternative wins although it is
  // listed last, and its capture "17" follows the matched text. The next expect starts behind that
  // match, in " then OK", and finds its own second alternative.
  const ScriptOutcome& o = Run(R"lua(
    local i, m, code = expect{ "OK", "ERROR (%d+)" }
    local j, n = expect{ "a.b", "OK", plain = true }
    result{ i = i, m = m, code = code, j = j, n = n }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("i"), "2");
  EXPECT_EQ(Value("m"), "\"ERROR 17\"");
  EXPECT_EQ(Value("code"), "\"17\"");
  EXPECT_EQ(Value("j"), "2");
  EXPECT_EQ(Value("n"), "\"OK\"");
}

TEST_F(ScriptTest, AMalformedPatternIsAnErrorAtItsLine) {
  StartTerminal();
  // Lua's matcher complains about the lone % only when it gets that far, so the line must hold
  // "50" for the two characters before it to match.
  tm.Peer(0).Send("50");
  const ScriptOutcome& o = Run("\n\nexpect('50%')\n");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_NE(o.reason.find("t.lua:3:"), std::string::npos) << o.reason;
  EXPECT_NE(o.reason.find("malformed pattern"), std::string::npos) << o.reason;
}

TEST_F(ScriptTest, WaitingInExpectAsksOnlyForTheTimeOut) {
  StartTerminal();
  ASSERT_TRUE(Load(R"lua(expect("never", 30))lua"));
  const int64_t start = tm.NowMs();
  Pump();
  // The machine halts until the line delivers or the time-out comes.
  EXPECT_EQ(engine->WakeAtMs(), start + 30'000);
  // The host's Busy() count stands for Lua activity: if it is unchanged after 10 silent seconds,
  // the engine did not resume the script just to look again.
  const int passes_before = host.busy_calls;
  tm.AdvanceMs(10'000);
  Pump();
  EXPECT_FALSE(engine->Ended());
  EXPECT_EQ(host.busy_calls, passes_before) << "no Lua ran while the line was silent";
  tm.Peer(0).Send("still not it");
  Pump();
  // Bytes that do not match leave the deadline where it was. It is a fixed moment, 30 s after the
  // start, and does not begin anew with fresh input.
  EXPECT_EQ(engine->WakeAtMs(), start + 30'000);
}

// ---- typing ----

TEST_F(ScriptTest, SendTypesThroughTheKeyboardSoLineModeEditsIt) {
  StartTerminal();
  // ALT_L turns line mode on first, so the "x" and the BS that removes it stay in the editor until
  // the CR sends the line. RunScript stops once the script has ended, so the wait gives the
  // program time to handle the keys.
  const ScriptOutcome& o = Run(R"lua(
    key("ALT_L")
    send("GET 1x\b\r")
    wait(0.1)
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  // The line editor took the BS: the module gets the line as edited.
  EXPECT_EQ(tm.Peer(0).SentText(), "GET 1\r");
  EXPECT_NE(tm.Screen().find("Change To Line Mode"), std::string::npos);
}

// --char-delay and --line-delay pace what send() types: every character's
// time on the test clock.
TEST_F(ScriptTest, SendIsPacedByTheCharacterAndLineDelays) {
  StartTerminal();
  tm.AdvanceMs(1000);
  ScriptOptions options;
  options.char_delay_ms = 5;
  options.line_delay_ms = 50;
  const ScriptOutcome& o = Run(R"lua(
    send("ab\rcd\r")
    wait(0.5)
  )lua",
                               options);
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(tm.Peer(0).SentText(), "ab\rcd\r");
  std::vector<int64_t> times = tm.Peer(0).SentTimes();
  ASSERT_EQ(times.size(), 6u);
  // Going from the back leaves times[0] intact until last. Going forward would make it 0 at once
  // and leave the later times unshifted. For example, {1000, 1005} becomes {0, 5}.
  for (size_t i = times.size(); i-- > 0;) times[i] -= times[0];
  // Characters follow at 5 ms, and after a CR the line delay takes the place of the character
  // delay: the first CR goes at 10, so "c" goes at 10 + 50 = 60, not 65.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 5, 10, 60, 65, 70}));
}

TEST_F(ScriptTest, LongTextIsTypedWholeAtTheKeyboardsPace) {
  StartTerminal();
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  // One send() of 6000 characters is more than the keyboard takes at once, so the engine has to
  // feed it over several passes. Comparing the whole text shows a character lost or doubled at the
  // joins.
  const ScriptOutcome& o = Run("send(string.rep(arg[1], 10))", {.args = {text}});
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  std::string all;
  for (int i = 0; i < 10; ++i) all += text;
  EXPECT_EQ(tm.Peer(0).SentText(), all);
}

struct KeyCase {
  const char* name;
  const char* key;
  const char* on_wire;  // what the key's action types
};

class KeyByName : public ScriptTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyByName, RunsTheActionOfTheKey) {
  StartTerminal();
  const ScriptOutcome& o = Run(std::string("key('") + GetParam().key + "') wait(0.5)");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  // Only the start is compared, because an action may type more than the table lists, as after
  // "date ". If too little was sent, substr() gives a shorter text and the comparison fails.
  EXPECT_EQ(tm.Peer(0).SentText().substr(0, std::string(GetParam().on_wire).size()), GetParam().on_wire);
}

// The "alt_t" case shows that key names are found whatever their case.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyByName,
    ::testing::Values(KeyCase{"F9TypesLoad", "F9", "load\r"}, KeyCase{"AltDTypesTheDate", "ALT_D", "date "},
                      KeyCase{"AltTInLowerCase", "alt_t", "time "}, KeyCase{"Enter", "ENTER", "\r"},
                      KeyCase{"CtrlC", "CTRL_C", "\x03"}),
    ByName());

TEST_F(ScriptTest, AnUnknownKeyNameIsAnErrorAtItsLine) {
  StartTerminal();
  const ScriptOutcome& o = Run("send('x')\nkey('F13')\n");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_NE(o.reason.find("t.lua:2: key: unknown key name 'F13'"), std::string::npos) << o.reason;
}

// ---- waiting ----

TEST_F(ScriptTest, QuietWaitsUntilTheLineHasBeenSilent) {
  StartTerminal();
  // The second call asks for 5 s of silence but allows 1 s in all. Even with the half second
  // already gone by, the line cannot be silent long enough, so it must time out.
  ASSERT_TRUE(Load(R"lua(
    local ok = quiet(0.5)
    local again, why = quiet(5, 1)
    result{ ok = ok, again = tostring(again), why = why }
  )lua"));
  Pump();
  const int64_t start = tm.NowMs();
  // Chatter every 300 ms keeps it from being quiet.
  for (int i = 0; i < 3; ++i) {
    // 300 ms is less than the 500 ms of silence asked for, so a byte at this spacing has to start
    // the count again.
    tm.AdvanceMs(300);
    tm.Peer(0).Send("x");
    Pump();
    ASSERT_FALSE(engine->Ended());
  }
  RunScript();
  EXPECT_EQ(engine->Outcome().result, ScriptResult::kOk) << engine->Outcome().reason;
  EXPECT_EQ(Value("ok"), "true");
  EXPECT_EQ(Value("again"), "\"nil\"");
  EXPECT_EQ(Value("why"), "\"timeout\"");
  // The last byte comes at 900 ms, the first quiet() ends 500 ms after it and the second gives up
  // 1000 ms later: 2400 ms at the least.
  EXPECT_GE(tm.NowMs() - start, 900 + 500 + 1000);
}

// ---- the simulators ----

TEST_F(ScriptTest, QuelReturnsTheModulesReplyOrTimeOut) {
  StartWithQuel();
  const ScriptOutcome& o = Run(R"lua(
    local name = quel("NAME")
    local ver = quel("VER", { checksum = true })
    result{ name = name, ver = ver }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  // This request carried no sum, so the reply is the bare text.
  EXPECT_EQ(Value("name"), "\"NAME QUELSIM-4\"");
  // A request that carried its sum gets a reply that carries one.
  EXPECT_EQ(Value("ver"), "\"VER 1.3" + QuelSum("VER 1.3") + "\"");
}

TEST_F(ScriptTest, QuelWithoutAnAnswerGivesTimeOut) {
  // In checksum mode the simulator leaves the plain NAME request without an answer, so the
  // script's own limit of 0.5 s ends the wait. The reason is spelled "TimeOut" here, unlike the
  // "timeout" of expect() and quiet().
  StartWithQuel(/*checksum_mode=*/true);
  const int64_t start = tm.NowMs();
  const ScriptOutcome& o = Run(R"lua(
    local r, why = quel("NAME", 0.5)
    result{ r = tostring(r), why = why }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("why"), "\"TimeOut\"");
  EXPECT_GE(tm.NowMs() - start, 500);
}

TEST_F(ScriptTest, LoadSendsTheFileAndRunsIt) {
  StartWithController();
  std::string program(3000, '\0');
  // 13 and 256 have no common factor, so the pattern runs through all 256 byte values before it
  // repeats. Control codes and zeros must therefore pass the download unchanged.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 13);
  WriteFile("prog.exe", program);
  const ScriptOutcome& o = Run(R"lua(
    local r = load("prog.exe", { run = "7 8" })
    local _, params = expect("Running prog.exe with parameters ([^\r\n]*)")
    result{ ok = r.ok, bytes = r.bytes, blocks = r.blocks, naks = r.naks, params = params }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason << "\n" << tm.Screen();
  EXPECT_EQ(Value("ok"), "true");
  EXPECT_EQ(Value("bytes"), "3000");
  EXPECT_EQ(Value("blocks"), "12");
  EXPECT_EQ(Value("naks"), "0");
  EXPECT_EQ(Value("params"), "\"7 8\"");
  // The source lies in the test's folder and the simulator's disk in a folder below it, so this is
  // the copy that went over the line. Binary mode keeps the bytes from being translated on
  // reading.
  std::ifstream stored(tm.Dir() / "disk" / "prog.exe", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), program);
  // The user's own automatic-download settings are as they were.
  EXPECT_STREQ(AutoFile, "");
  EXPECT_EQ(AutoLoadArmed, 0);
}

TEST_F(ScriptTest, LoadOfAFileThatCannotGoReportsItAndSendsNothing) {
  StartTerminal();
  WriteFile("a-long-name.exe", "x");
  // load() hands a failure back in its table and does not raise an error, so the script goes on to
  // the second file and ends well. "a-long-name.exe" has 15 characters, 3 over the limit.
  const ScriptOutcome& o = Run(R"lua(
    local missing = load("nothing.exe")
    local long = load("a-long-name.exe")
    result{ missing = missing.reason, long = long.reason, ok = missing.ok or long.ok }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("ok"), "false");
  EXPECT_NE(Value("missing").find("nothing.exe: No such file"), std::string::npos) << Value("missing");
  EXPECT_NE(Value("long").find("at most 12 characters"), std::string::npos) << Value("long");
  // Not even the "load\r" command may go out: the file is checked before anything is typed.
  EXPECT_EQ(tm.Peer(0).SentText(), "");
}

TEST_F(ScriptTest, ALoadWithoutTheLoadersAnswerTimesOutAndDisarms) {
  StartTerminal();
  WriteFile("prog.exe", "data");
  ScriptOptions options;
  // This is the wait for the loader's '!', and it shows up in the reason as 2 s.
  options.timeout_ms = 2000;
  const ScriptOutcome& o = Run(R"lua(
    local r = load("prog.exe")
    result{ ok = r.ok, reason = r.reason }
  )lua", options);
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("ok"), "false");
  EXPECT_EQ(Value("reason"), "\"no '!' from the loader within 2 s\"");
  EXPECT_EQ(tm.Peer(0).SentText(), "load\r");
  // If this stayed armed, the late '!' below could still set off a download after the script was
  // told it had failed.
  EXPECT_EQ(AutoLoadArmed, 0);
  // A late '!' starts nothing.
  tm.Peer(0).Send("!");
  // Only the program runs here, without an engine pass, so the check is about what the terminal
  // itself does with the '!'.
  tm.RunUntilIdle();
  EXPECT_EQ(tm.Peer(0).SentText(), "load\r");
}

TEST_F(ScriptTest, ADownloadWhoseRepliesStopIsCancelledWithEsc) {
  StartTerminal();
  WriteFile("prog.exe", std::string(600, 'p'));
  // The counter lives inside the stored callable and keeps its value from byte to byte; mutable is
  // what lets the lambda change it.
  tm.Peer(0).OnByte([sent = 0](uint8_t, ScriptedPeer& peer) mutable {
    // The loader's '!' after "load\r", then an ACK for the info block only.
    ++sent;
    if (sent == 5) peer.Send("!");
    // "load\r" is 5 bytes and the info block 260, so the ACK goes out at byte 265. Later bytes get
    // no reply, which leaves the download waiting at block 1.
    if (sent == 5 + 260) peer.Send("\x06");
  });
  ScriptOptions options;
  options.timeout_ms = 1000;
  const ScriptOutcome& o = Run(R"lua(
    local r = load("prog.exe")
    result{ ok = r.ok, reason = r.reason }
  )lua", options);
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("ok"), "false");
  EXPECT_EQ(Value("reason"), "\"no reply for 1 s at block 1\"");
  // The program's own screen shows the end of the download, so it was stopped there too and not
  // just given up by the script.
  EXPECT_NE(tm.Screen().find("cancelled"), std::string::npos) << tm.Screen();
}

TEST_F(ScriptTest, LineSetsTheLineThroughTheSetupDialog) {
  StartTerminal();
  const ScriptOutcome& o = Run(R"lua(result{ ok = line{ baud = 9600, frame = "7E2" } })lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("ok"), "true");
  // The result is checked at both ends: here the framing that reached the line, where "7E2" means
  // 7 data bits, even parity and 2 stop bits, and below the program's own settings.
  const LineFraming& f = tm.Peer(0).Framing();
  EXPECT_EQ(f.Baud(), 9600u);
  EXPECT_EQ(f.data_bits, 7);
  EXPECT_EQ(f.parity, Parity::kEven);
  EXPECT_EQ(f.stop_bits, 2);
  // The settings hold an index into the rate table, not the rate, so it is looked up before
  // comparing; entry 0 belongs to COM1.
  EXPECT_EQ(BaudRates[PortSettings.BaudIndex[0]], 9600);
}

TEST_F(ScriptTest, ABadLineRequestIsAnErrorAndTouchesNothing) {
  StartTerminal();
  // Counted after the start, so that framing set while the program came up is not taken for the
  // script's doing.
  const int changes = tm.Peer(0).FramingChanges();
  const ScriptOutcome& o = Run("line{ baud = 1234 }");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_NE(o.reason.find("t.lua:1: line: baud 1234 is not a rate"), std::string::npos) << o.reason;
  EXPECT_EQ(tm.Peer(0).FramingChanges(), changes);
  // A good request is carried out by typing into the setup dialog, so a refused one must leave no
  // keys waiting that would open it later.
  EXPECT_TRUE(tm.machine().Internals().typed_keys.empty());
}

// ---- ending ----

TEST_F(ScriptTest, ASyntaxErrorIsReportedWithItsLineAndNothingRuns) {
  StartTerminal();
  EXPECT_FALSE(Load("send('x')\nif then\n"));
  EXPECT_NE(load_error.find("t.lua:2:"), std::string::npos) << load_error;
  EXPECT_EQ(tm.Peer(0).SentText(), "");
}

TEST_F(ScriptTest, ARuntimeErrorEndsTheScriptWithFileAndLine) {
  StartTerminal();
  const ScriptOutcome& o = Run("print('before')\nlocal t = nil\nprint(t.x)\nprint('after')\n");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_NE(o.reason.find("t.lua:3:"), std::string::npos) << o.reason;
  // Output printed before the error is kept, and the print after it never runs.
  EXPECT_EQ(o.output, std::vector<std::string>{"before"});
}

TEST_F(ScriptTest, FailEndsTheScriptFailedWithItsMessage) {
  StartTerminal();
  const ScriptOutcome& o = Run("result{ step = 1 }\nfail('version 1.2 found, 1.3 wanted')\nresult{ step = 2 }");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  // The message stands alone, without the file and line that a runtime error puts in front.
  // Results given before fail() remain, and the later step = 2 is never reached.
  EXPECT_EQ(o.reason, "version 1.2 found, 1.3 wanted");
  EXPECT_EQ(Value("step"), "1");
}

TEST_F(ScriptTest, OsExitEndsTheScriptNotTheProgram) {
  StartTerminal();
  const ScriptOutcome& o = Run("os.exit(false)");
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_FALSE(tm.Finished());
  // This Run replaces the engine whose outcome `o` refers to, so `o` must not be read from here
  // on.
  const ScriptOutcome& good = Run("os.exit(0)");
  EXPECT_EQ(good.result, ScriptResult::kOk);
}

TEST_F(ScriptTest, PrintResultArgAndLine) {
  StartTerminal();
  ScriptOptions options;
  options.args = {"first", "2"};
  options.line_name = "/dev/ttyUSB3";
  const ScriptOutcome& o = Run(R"lua(
    print("line", LINE, #arg)
    print("two\nrows")
    result{ name = arg[1], n = tonumber(arg[2]), f = 0.5, yes = true, text = "a \"q\"" }
  )lua", options);
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  // print() joins its arguments with tabs, and text with a line feed inside becomes two entries.
  // LINE holds the line_name from the options.
  EXPECT_EQ(o.output, (std::vector<std::string>{"line\t/dev/ttyUSB3\t2", "two", "rows"}));
  EXPECT_EQ(host.printed, o.output);
  EXPECT_EQ(Value("name"), "\"first\"");
  EXPECT_EQ(Value("n"), "2");
  EXPECT_EQ(Value("f"), "0.5");
  EXPECT_EQ(Value("yes"), "true");
  EXPECT_EQ(Value("text"), "\"a \\\"q\\\"\"");
}

TEST_F(ScriptTest, ScreenShowsThePcScreen) {
  StartTerminal();
  // gsub() gives the number of replacements as its second result, so the 24 line feeds between the
  // rows, plus 1, make 25 rows.
  const ScriptOutcome& o = Run(R"lua(
    local s = screen()
    local rows = select(2, s:gsub("\n", "")) + 1
    result{ banner = s:find("Press F1 for help", 1, true) ~= nil, rows = rows })lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("banner"), "true");
  EXPECT_EQ(Value("rows"), "25");
}

TEST_F(ScriptTest, WaitsInsideTheScriptsOwnCoroutinesGoOutAndBack) {
  StartTerminal();
  tm.Peer(0).Send("ready>");
  // expect() and wait() suspend the script to the host from inside a coroutine, and that must not
  // look like a yield to the caller of co(). The first call returns just the yielded match, the
  // second "done" after its 0.1 s.
  const ScriptOutcome& o = Run(R"lua(
    local co = coroutine.wrap(function(p)
      local m = expect(p)
      coroutine.yield(m)
      wait(0.1)
      return "done"
    end)
    local first = co("ready>")
    local second = co()
    result{ first = first, second = second }
  )lua");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("first"), "\"ready>\"");
  EXPECT_EQ(Value("second"), "\"done\"");
}

struct StopCase {
  const char* name;
  const char* script;
};

class EndlessScript : public ScriptTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EndlessScript, IsStoppedAtTheNextLookAtTheHost) {
  StartTerminal();
  int busy_at_stop = -1;
  host.on_busy = [&] {
    // Busy() raises the count before it calls this, so the twentieth look is seen as 20 and Stop
    // is called once.
    if (host.busy_calls == 20) {
      busy_at_stop = host.busy_calls;
      engine->Stop("stopped by Esc");
    }
  };
  const ScriptOutcome& o = Run(GetParam().script);
  EXPECT_EQ(o.result, ScriptResult::kCancelled);
  EXPECT_EQ(o.reason, "stopped by Esc");
  // Stopped within the instructions between two looks (kHookInstructions),
  // a pcall that caught it too.
  EXPECT_EQ(host.busy_calls, busy_at_stop);
  EXPECT_FALSE(tm.Finished());
}

// With the pcall case the outer loop would start the inner one again if the stop were an ordinary
// error that could be caught. The coroutine case loops in a Lua thread of its own, which the stop
// has to reach as well.
INSTANTIATE_TEST_SUITE_P(
    Loops, EndlessScript,
    ::testing::Values(StopCase{"WhileTrue", "while true do end"},
                      StopCase{"CatchingPcall", "while true do pcall(function() while true do end end) end"},
                      StopCase{"InACoroutine", "coroutine.wrap(function() while true do end end)()"}),
    ByName());

TEST_F(ScriptTest, AStopWhileWaitingEndsItAndDropsWhatWasNotTypedYet) {
  StartTerminal();
  // The engine is driven by hand here so that the stop falls between typing the first keys and the
  // program taking them; Run would leave no such moment.
  ASSERT_TRUE(Load("send(string.rep('x', 100)) expect('never', 60)"));
  engine->Pass();  // typed a keyboard buffer's worth, not yet taken
  engine->Stop("stopped by Esc");
  Pump();
  RunScript();
  EXPECT_EQ(engine->Outcome().result, ScriptResult::kCancelled);
  // Some of the keys may already have been typed, so the test asks only that the 100 did not all
  // go out.
  EXPECT_LT(tm.Peer(0).SentText().size(), 100u);
}

TEST_F(ScriptTest, AScriptThatAllocatesWithoutEndStopsAtTheMemoryLimit) {
  StartTerminal();
  ScriptOptions options;
  // 4u << 20 is 4,194,304 bytes, the 4 MiB named in the reason. The table keeps each string of
  // over 1000 bytes, so the collector can free none of them and the limit is reached within about
  // 4,200 rounds.
  options.memory_limit = 4u << 20;
  const ScriptOutcome& o = Run(R"lua(
    local t = {}
    while true do t[#t + 1] = string.rep("x", 1000) .. #t end
  )lua", options);
  EXPECT_EQ(o.result, ScriptResult::kFailed);
  EXPECT_EQ(o.reason, "t.lua: the script used more than its memory limit of 4 MiB and was stopped");
}

TEST_F(ScriptTest, SendBreakSaysWhyALineCannot) {
  StartTerminal();
  // A line that cannot do it gives nil and a reason, not an error, so the script can decide for
  // itself and still ends well.
  const ScriptOutcome& o = Run("local ok, why = sendbreak() result{ ok = tostring(ok), why = why }");
  EXPECT_EQ(o.result, ScriptResult::kOk) << o.reason;
  EXPECT_EQ(Value("ok"), "\"nil\"");
  EXPECT_EQ(Value("why"), "\"this line cannot send a BREAK\"");
}

}  // namespace
