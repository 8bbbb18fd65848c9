// zovur run end to end: the real binary runs a Lua script against scripted
// controllers on pty pairs and against zarn-sim, several lines at once, with
// its output, results, JSON and exit status as a user sees them.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/batch/batch_e2e.h"

namespace batchtest {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the script is complete on disk
// before zovur is started.
void WriteScript(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Every "line: text" row of the plain output for one line.
std::vector<std::string> OutputOf(const std::string& out, const std::string& line) {
  std::vector<std::string> rows;
  for (const std::string& row : Lines(out)) {
    // rfind from position 0 is a test for a prefix, and the + 2 takes off the ": ". Result rows
    // have two blanks after the line's name and no colon, so they are not picked up.
    if (row.rfind(line + ": ", 0) == 0) rows.push_back(row.substr(line.size() + 2));
  }
  return rows;
}

// A controller on a pty pair that answers "ver\r" with its own version.
struct VersionController {
  e2e::PtyPair pty;
  std::string version;
  // Offset just past the last request answered. Received() is searched from here, so a request
  // gets one answer, and one that has arrived in part is found by a later Step.
  size_t seen = 0;
  // The controller has no thread of its own: a test must call this again and again while zovur
  // runs, usually from the callback of Wait, or the script waits in vain.
  void Step() {
    const std::string& got = pty.Received();
    for (size_t at; (at = got.find("ver\r", seen)) != std::string::npos; seen = at + 4) {
      // The answer in pieces, so that a match spans several reads.
      pty.Write("Tamrind ");
      pty.Write("version ");
      pty.Write(version + "\r\n");
    }
  }
};

// --check compiles the script and opens and closes every line as a run
// would, runs nothing and says what would run; a script that does not
// compile is still 2.
TEST(BatchRun, CheckRunsNothingAndSaysWhatWouldRun) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "ver.lua", "send(\"ver\\r\")\nexpect(\"version\")\n");
  WriteScript(dir.path() / "bad.lua", "send(\n");
  VersionController controller;
  controller.version = "1.3";
  auto zovur = Zovur({"run", "ver.lua", "--check", "--json", "--baud", "9600", "--line", controller.pty.slave_path(),
                      "--", "1.3", "x"},
                     dir.path());
  // The controller is served during the check too, so a script that was run by mistake would get
  // its answer and leave its "ver" in what was received.
  ASSERT_EQ(zovur->Wait(60s, [&] { controller.Step(); }), 0) << zovur->out << zovur->err;
  const std::vector<std::string> rows = Lines(zovur->out);
  // One object for the line and one for the summary.
  ASSERT_EQ(rows.size(), 2u) << zovur->out;
  EXPECT_NE(rows[0].find("\"result\":\"ok\",\"reason\":null,\"output\":[],\"values\":{},"), std::string::npos)
      << rows[0];
  EXPECT_NE(rows[0].find(",\"check\":true,\"would_send\":\"at 9600 8N1, run ver.lua with the arguments 1.3 x "
                         "(what it sends is its own)\"}"),
            std::string::npos)
      << rows[0];
  EXPECT_NE(rows[1].find("\"check\":true}}"), std::string::npos) << rows[1];
  controller.Step();
  EXPECT_EQ(controller.pty.Received(), "") << "nothing is typed in a check";
  // A script that does not compile gives status 2 in a check as in a run, and the message names
  // the script.
  auto bad = Zovur({"run", "bad.lua", "--check", "--line", controller.pty.slave_path()}, dir.path());
  EXPECT_EQ(bad->Wait(), 2) << bad->out << bad->err;
  EXPECT_NE(bad->err.find("bad.lua:"), std::string::npos) << bad->err;
}

TEST(BatchRun, SixteenLinesEachRunTheScriptWithItsOwnOutputAndValues) {
  e2e::TempDir dir;
  // The pattern ends in \r\n on purpose. The answer comes in pieces, and without the line end the
  // capture could match "1" before the ".3" has arrived.
  WriteScript(dir.path() / "ver.lua", R"lua(
    send("ver\r")
    local _, v = expect("version ([%d.]+)\r\n")
    print("version " .. v .. " on " .. LINE)
    result{ version = v, wanted = arg[1] }
    if v ~= arg[1] then fail("version " .. v .. ", not " .. arg[1]) end
  )lua");
  std::vector<std::unique_ptr<VersionController>> controllers;
  std::vector<std::string> args{"run", "ver.lua", "--json"};
  for (int i = 0; i < 16; ++i) {
    controllers.push_back(std::make_unique<VersionController>());
    // One controller out of sixteen answers differently, which shows that a failing line leaves
    // the results of the others alone.
    controllers.back()->version = i == 5 ? "1.2" : "1.3";
    args.insert(args.end(), {"--line", controllers.back()->pty.slave_path()});
  }
  // The script's argument comes last, because what follows "--" is no longer read as options.
  args.insert(args.end(), {"--", "1.3"});
  auto zovur = Zovur(args, dir.path());
  const auto status = zovur->Wait(60s, [&] {
    // The scripts run at the same time, so each poll serves every controller; serving them one
    // after another to the end would keep the rest waiting.
    for (auto& c : controllers) c->Step();
  });
  ASSERT_TRUE(status.has_value()) << zovur->out << zovur->err;
  EXPECT_EQ(*status, 3) << zovur->err;
  // Sixteen objects, one per line, and the summary, which comes last.
  ASSERT_EQ(Lines(zovur->out).size(), 17u) << zovur->out;
  EXPECT_EQ(Lines(zovur->out).back().rfind("{\"summary\":{\"lines\":16,\"ok\":15,\"failed\":1,\"cancelled\":0,", 0), 0u)
      << zovur->out;
  for (int i = 0; i < 16; ++i) {
    const std::string& path = controllers[i]->pty.slave_path();
    std::string object;
    for (const std::string& o : Lines(zovur->out)) {
      // Objects are found by path, so the test does not depend on the order in which lines finish.
      // The closing quote keeps a path ending in /1 from matching one ending in /10.
      if (o.find("\"line\":\"" + path + "\"") != std::string::npos) object = o;
    }
    const std::string v = i == 5 ? "1.2" : "1.3";
    EXPECT_NE(object.find("\"output\":[\"version " + v + " on " + path + "\"]"), std::string::npos) << object;
    EXPECT_NE(object.find("\"values\":{\"version\":\"" + v + "\",\"wanted\":\"1.3\"}"), std::string::npos) << object;
    if (i == 5) {
      EXPECT_NE(object.find("\"result\":\"failed\",\"reason\":\"version 1.2, not 1.3\""), std::string::npos) << object;
    } else {
      EXPECT_NE(object.find("\"result\":\"ok\",\"reason\":null"), std::string::npos) << object;
    }
  }
}

// --alert counts what each line's controller said while the script ran, in
// the JSON and the result rows.
TEST(BatchRun, AlertsAreCountedPerLine) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "ver.lua", R"lua(
    send("ver\r")
    expect("WARN\r\n")
  )lua");
  for (bool json : {true, false}) {
    VersionController controller;
    // The answer becomes "Tamrind version 1.3 WARN". The plain text WARN matches once and the
    // regular expression between slashes matches "version 1.3" once, which makes the 2 alerts
    // expected.
    controller.version = "1.3 WARN";
    std::vector<std::string> args{"run", "ver.lua", "--line", controller.pty.slave_path(), "--alert", "WARN",
                                  "--alert", "/version 1\\.[0-9]/"};
    if (json) args.push_back("--json");
    auto zovur = Zovur(args, dir.path());
    const auto status = zovur->Wait(60s, [&] { controller.Step(); });
    ASSERT_EQ(status, 0) << zovur->out << zovur->err;
    EXPECT_NE(zovur->out.find(json ? "\"alerts\":2}" : "  2 alerts"), std::string::npos) << zovur->out;
  }
}

TEST(BatchRun, ASyntaxErrorSaysWhereAndSendsNothingOnAnyLine) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "bad.lua", "send('x\\r')\nif x then\n");
  e2e::PtyPair one, two;
  auto zovur = Zovur({"run", "bad.lua", "--line", one.slave_path(), "--line", two.slave_path()}, dir.path());
  ASSERT_EQ(zovur->Wait(), 2);
  EXPECT_NE(zovur->err.find("zovur: bad.lua:3:"), std::string::npos) << zovur->err;
  EXPECT_EQ(one.Received(), "");
  EXPECT_EQ(two.Received(), "");
}

TEST(BatchRun, AnErrorAtALineFailsWithFileAndLineAndStatusThree) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "oops.lua", "print('starting')\nlocal t\nprint(t.field)\n");
  // Without --line the script runs on the line "sim".
  auto zovur = Zovur({"run", "oops.lua"}, dir.path());
  ASSERT_EQ(zovur->Wait(), 3) << zovur->err;
  // What was printed before the error is still shown; the failure does not discard it.
  EXPECT_EQ(OutputOf(zovur->out, "sim"), std::vector<std::string>{"starting"}) << zovur->out;
  EXPECT_NE(zovur->out.find("sim  oops.lua  failed  "), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("oops.lua:3: attempt to index"), std::string::npos) << zovur->out;
}

TEST(BatchRun, LoadAndRunAgainstTheSimulatorOnAPty) {
  e2e::TempDir dir;
  fs::create_directories(dir.path() / "disk");
  SimPty sim((dir.path() / "disk").string());
  ASSERT_FALSE(sim.path().empty());
  std::ofstream(dir.path() / "prog.exe", std::ios::binary) << std::string(2000, 'z');
  // The load also starts the program, and the expect afterwards reads the parameters from what the
  // simulator prints, so "1 2" is checked after a full trip over the pty.
  WriteScript(dir.path() / "load.lua", R"lua(
    local r = load("prog.exe", { run = "1 2" })
    if not r.ok then fail(r.reason) end
    local _, params = expect("Running prog.exe with parameters ([^\r\n]*)")
    result{ bytes = r.bytes, blocks = r.blocks, params = params }
  )lua");
  auto zovur = Zovur({"run", "load.lua", "--json", "--line", sim.path()}, dir.path());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  // 2000 bytes are seven full blocks of 256 and one of 208, hence 8. The names come out in
  // alphabetical order, not in the order the script gave them.
  EXPECT_NE(zovur->out.find("\"values\":{\"blocks\":8,\"bytes\":2000,\"params\":\"1 2\"}"), std::string::npos)
      << zovur->out;
  EXPECT_TRUE(fs::exists(dir.path() / "disk" / "prog.exe"));
}

TEST(BatchRun, ALineThatCannotBeOpenedGivesStatusOneAndRunsNothing) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "s.lua", "send('hello\\r')");
  e2e::PtyPair good;
  // The good line is named first, so it would be typed into if scripts started before the last
  // line was opened.
  auto zovur = Zovur({"run", "s.lua", "--line", good.slave_path(), "--line", "/dev/no-such-tty"}, dir.path());
  ASSERT_EQ(zovur->Wait(), 1);
  EXPECT_NE(zovur->err.find("/dev/no-such-tty"), std::string::npos) << zovur->err;
  EXPECT_EQ(good.Received(), "");
}

TEST(BatchRun, CtrlCStopsAnEndlessLoopOnEveryLine) {
  e2e::TempDir dir;
  WriteScript(dir.path() / "spin.lua", "print('spinning')\nwhile true do end\n");
  auto zovur = Zovur({"run", "spin.lua", "--line", "sim", "--line", "quel"}, dir.path());
  // Waits until both scripts have printed, so that the signal meets them in the endless loop and
  // not while zovur is still starting up.
  ASSERT_TRUE(e2e::PollUntil([&] {
    zovur->Poll();
    return OutputOf(zovur->out, "sim").size() == 1 && OutputOf(zovur->out, "quel").size() == 1;
  }, 10s)) << zovur->out;
  // Ctrl-C reaches the whole process group.
  kill(-zovur->pid(), SIGINT);
  // 130 is 128 plus 2, the number of SIGINT. The loop calls nothing, so the script must be
  // interrupted between its own instructions.
  ASSERT_EQ(zovur->Wait(5s), 130) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("sim  spin.lua  cancelled  "), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("quel  spin.lua  cancelled  "), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("stopped by Ctrl-C"), std::string::npos) << zovur->out;
}

TEST(BatchRun, AScriptThatAllocatesWithoutEndStopsAtSixtyFourMebibytes) {
  e2e::TempDir dir;
  // The table keeps each string in use, so collecting garbage cannot free them. At a little over
  // 4096 bytes apiece, roughly 16000 of them reach 64 MiB.
  WriteScript(dir.path() / "hog.lua", "local t = {}\nwhile true do t[#t + 1] = string.rep('x', 4096) .. #t end\n");
  auto zovur = Zovur({"run", "hog.lua", "--json"}, dir.path());
  ASSERT_EQ(zovur->Wait(), 3) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("\"result\":\"failed\",\"reason\":\"hog.lua: the script used more than its memory "
                            "limit of 64 MiB and was stopped\""),
            std::string::npos)
      << zovur->out;
}

TEST(BatchRun, OnATerminalEachLineShowsItsLastPrintedLineThenItsResult) {
  e2e::TempDir dir;
  // The wait between the two prints, 1.5 seconds here, leaves time to see the first step on the
  // screen before the second replaces it.
  WriteScript(dir.path() / "steps.lua", R"lua(
    print("step 1 of 2 on " .. LINE)
    wait(tonumber(arg[1]))
    print("step 2 of 2 on " .. LINE)
    if LINE == "quel" then fail("quel is not a controller") end
  )lua");
  e2e::SessionOptions options;
  options.cwd = dir.path();
  // The echo puts zovur's exit status on the screen, where the test can wait for it. The sleep
  // keeps the session open so that the screen can still be captured after zovur has ended.
  options.shell_command = "'" + (fs::path(BuildDir()) / "zovur").string() +
                          "' run steps.lua --line sim --line quel -- 1.5; echo status=$?; sleep 30";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("sim   runs      step 1 of 2 on sim")) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("quel  runs      step 1 of 2 on quel")) << session.Capture();
  ASSERT_TRUE(session.WaitForScreen("status=3", 10s)) << session.Capture();
  const std::string screen = session.Capture();
  // While the lines run, names are padded to the longest, so "sim" has three blanks after it. The
  // result rows further down are not padded, and the leading newline in those patterns ties them
  // to the start of a row.
  EXPECT_NE(screen.find("sim   ok        step 2 of 2 on sim"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nsim  steps.lua  ok  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nquel  steps.lua  failed  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("quel is not a controller"), std::string::npos) << screen;
}

TEST(BatchRun, JsonParsesWhateverBytesTheScriptPrintsAndKeeps) {
  e2e::TempDir dir;
  // The lone \xe9 is not valid UTF-8 and becomes U+FFFD, while \xc3\xa9 is a whole letter and
  // stays as it is. Names of values are escaped like their contents, as the \x01 shows.
  WriteScript(dir.path() / "bytes.lua", R"lua(
    print("caf\xe9 \xc3\xa9 \"q\"\t")
    result{ ["na\x01me"] = "\xff" }
  )lua");
  auto zovur = Zovur({"run", "bytes.lua", "--json"}, dir.path());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("\"output\":[\"caf\\ufffd \xc3\xa9 \\\"q\\\"\\u0009\"]"), std::string::npos)
      << zovur->out;
  EXPECT_NE(zovur->out.find("\"values\":{\"na\\u0001me\":\"\\ufffd\"}"), std::string::npos) << zovur->out;
}

TEST(BatchRun, ExpectTimesOutAndTheScriptDecides) {
  e2e::TempDir dir;
  // The first expect has no time of its own and uses the 0.5 s of --timeout; the second sets 0.2 s
  // for itself. Running out of time gives nil and does not end the script, so the status is 0.
  WriteScript(dir.path() / "t.lua", R"lua(
    local m, why = expect("never")
    print(tostring(m) .. " " .. why)
    local i = expect{ "nor this", timeout = 0.2 }
    print(tostring(i))
  )lua");
  e2e::PtyPair silent;
  const auto start = std::chrono::steady_clock::now();
  auto zovur = Zovur({"run", "t.lua", "--timeout", "0.5", "--line", silent.slave_path()}, dir.path());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  // 0.5 s and 0.2 s add up to the 700 ms. Starting zovur is part of the measured time, so this can
  // only be a lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(OutputOf(zovur->out, silent.slave_path()), (std::vector<std::string>{"nil timeout", "nil"}));
}

// --share: a client of the run's line types into the terminal as a user
// would, and sees what the script and the controller say; the socket is
// gone once the run ended.
TEST(BatchRun, AShareLetsAClientTypeAndWatchWhileTheScriptRuns) {
  e2e::TempDir dir;
  // The script waits for "Commands:" without asking for it, so it gets past the first line only if
  // the client's help reaches the controller.
  WriteScript(dir.path() / "watched.lua", R"lua(
    expect("Commands:", 30)
    send("dir\r")
    expect("Directory of A:")
    print("the client typed help")
  )lua");
  const fs::path socket_path = dir.path() / "run.sock";
  auto zovur = Zovur({"run", "watched.lua", "--line", "sim-instant:disk", "--share", "unix:" + socket_path.string()},
                     dir.path());
  int client = -1;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        if (!fs::exists(socket_path)) return false;
        // A new socket for each attempt, closed again when connecting fails: the path may exist a
        // moment before zovur listens on it.
        client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the path stays terminated even when
        // strncpy has to cut it.
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        close(client);
        return false;
      },
      10s));
  // Typed until the script has seen it: the run may take the client in a
  // little after it connected.
  std::string seen;
  const bool answered = e2e::PollUntil(
      [&] {
        // MSG_NOSIGNAL makes a send to a closed connection return an error; the SIGPIPE it would
        // otherwise raise would end the whole test program.
        if (seen.find("Commands:") == std::string::npos) send(client, "help\r", 5, MSG_NOSIGNAL);
        char buffer[4096];
        // MSG_DONTWAIT ends the loop as soon as nothing more is there, so the poll can type again.
        // What was read is collected in seen, since the text may be split over several reads.
        for (ssize_t n; (n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) seen.append(buffer, n);
        return seen.find(" Directory of A:") != std::string::npos;
      },
      30s);
  // Closed before the assertion, which returns from the test when it fails and would leave the
  // socket open.
  close(client);
  ASSERT_TRUE(answered) << seen;
  // The echo of what the client typed comes back first, then the controller's answer to it.
  EXPECT_NE(seen.find("help\r\nCommands:"), std::string::npos) << seen;
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("the client typed help"), std::string::npos) << zovur->out;
  // symlink_status looks at the directory entry itself without following it, so a dangling link
  // left at the path would count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
}

}  // namespace
}  // namespace batchtest
