// Scripts in the terminal, end to end: the real zovur in tmux with the
// simulated controller. Ctrl-A $ asks for the file on the last row, the
// script runs while the screen shows what it does, its end shows on the
// host row (the row below the screen), Esc stops an endless loop, and
// --script runs one right after start-up. Several terminal sizes and types.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/tmux_session.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteScript(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

e2e::SessionOptions Options(const e2e::TempDir& dir, std::vector<std::string> extra = {}) {
  e2e::SessionOptions options;
  options.cwd = dir.path();
  options.rows = 26;  // a row below the screen for the host's words
  options.args = {"--com1", "sim:" + (dir.path() / "disk").string(), "--com2", "none"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return options;
}

void RunByPrefix(e2e::TmuxSession& session, const std::string& file) {
  session.SendKeys({"C-a", "$"});
  ASSERT_TRUE(session.WaitForScreen("Script file (Enter runs it, Esc cancels):")) << session.Capture();
  session.SendText(file);
  session.SendKeys({"Enter"});
}

TEST(ScriptInTheTerminal, CtrlADollarRunsTheScriptWhileTheScreenShowsItAndTellsItsEnd) {
  e2e::TempDir dir;
  fs::create_directories(dir.path() / "disk");
  WriteScript(dir.path() / "dir.lua", R"lua(
    send("\r")
    expect("zarn> ")
    send("dir\r")
    expect("zarn> ")
    print("listed")
  )lua");
  e2e::TmuxSession session(Options(dir));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help")) << session.Capture();
  RunByPrefix(session, "dir.lua");
  // The controller's answer on the screen, the end on the host row.
  EXPECT_TRUE(session.WaitForScreen("zarn> dir")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("script dir.lua: ok in")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("script ok")) << session.Capture();
}

TEST(ScriptInTheTerminal, AnErrorShowsWithFileAndLineAndTheTerminalGoesOn) {
  e2e::TempDir dir;
  fs::create_directories(dir.path() / "disk");
  WriteScript(dir.path() / "bad.lua", "send('\\r')\nkey('F13')\n");
  e2e::TmuxSession session(Options(dir));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help")) << session.Capture();
  RunByPrefix(session, "bad.lua");
  EXPECT_TRUE(session.WaitForScreen("script bad.lua failed: bad.lua:2: key: unknown key name 'F13'"))
      << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("script failed")) << session.Capture();
  // Typing still reaches the controller.
  session.SendText("help\r");
  EXPECT_TRUE(session.WaitForScreen("receive one program file")) << session.Capture();
}

TEST(ScriptInTheTerminal, EscStopsAnEndlessLoopAtOnce) {
  e2e::TempDir dir;
  fs::create_directories(dir.path() / "disk");
  WriteScript(dir.path() / "spin.lua", "print('spinning')\nwhile true do end\n");
  e2e::TmuxSession session(Options(dir));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help")) << session.Capture();
  RunByPrefix(session, "spin.lua");
  ASSERT_TRUE(session.WaitForScreen("script spin.lua: spinning")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("script runs")) << session.Capture();
  const auto pressed = std::chrono::steady_clock::now();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForScreen("script spin.lua stopped by Esc")) << session.Capture();
  // Within a tenth of a second of the key, the time tmux takes to pass it
  // on and show the frame aside.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s);
  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

struct TerminalCase {
  const char* name;
  const char* term;
  int rows;
  const char* shown;  // where the end is told
};

class ScriptAtStartUp : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ScriptAtStartUp, RunsOnTheStartPortThenLeavesTheTerminalToTheUser) {
  e2e::TempDir dir;
  fs::create_directories(dir.path() / "disk");
  WriteScript(dir.path() / "hello.lua", R"lua(
    send("\r")
    expect("zarn> ")
    send("date 01/02/2030\r")
    local _, d = expect("Date is (%S+)")
    print("date " .. d .. " for " .. arg[1])
  )lua");
  e2e::SessionOptions options = Options(dir, {"--script", "hello.lua", "--", "rack-7"});
  options.term = GetParam().term;
  options.rows = GetParam().rows;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  EXPECT_TRUE(session.WaitForScreen("Date is 01-02-2030")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen(GetParam().shown)) << session.Capture();
  session.SendText("time\r");
  EXPECT_TRUE(session.WaitForScreen("Enter new time")) << session.Capture();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ScriptAtStartUp,
    ::testing::Values(TerminalCase{"Tmux256RowBelow", "tmux-256color", 26, "script hello.lua: ok in"},
                      TerminalCase{"Xterm25Rows", "xterm", 25, "script ok"},
                      TerminalCase{"Vt100At24Rows", "vt100", 24, "script ok"}),
    ByName());

TEST(ScriptAtStartUp, AScriptThatDoesNotCompileIsToldBeforeTheScreenIsTaken) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "bad.lua", "if then\n");
  e2e::SessionOptions options = Options(dir, {"--script", "bad.lua"});
  options.shell_command = "'" + e2e::ZovurBinary().string() + "' --com1 sim --script bad.lua; echo status=$?; sleep 30";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  EXPECT_TRUE(session.WaitForScreen("zovur: bad.lua:1:")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("status=2")) << session.Capture();
}

}  // namespace
