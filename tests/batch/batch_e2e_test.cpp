// zovur load and zovur osupdate end to end: the real binary against
// zarn-sim on ptys and against scripted loaders on pty pairs, several lines
// at once.
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/batch/batch_e2e.h"
#include "tests/support/fake_sys_tree.h"
#include "tests/support/read_file.h"

namespace batchtest {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return data;
}

// A file with a known modification time (an even second: the stamp's
// resolution).
void WriteFile(const fs::path& path, const std::string& data, time_t mtime) {
  std::ofstream(path, std::ios::binary) << data;
  utimbuf times{mtime, mtime};
  utime(path.c_str(), &times);
}

time_t MTime(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtime;
}

TEST(BatchLoad, ThreeSimulatedControllersGetEveryFileByteIdenticalWithItsStamp) {
  e2e::TempDir dir;
  const time_t when = 1'700'000'000;  // an even second
  WriteFile(dir.path() / "PROG.EXE", Pattern(5000, 1), when);
  fs::create_directory(dir.path() / "lib");
  WriteFile(dir.path() / "lib" / "DATA.BIN", Pattern(512, 2), when + 60);
  std::vector<std::unique_ptr<SimPty>> sims;
  std::vector<std::string> args{"load"};
  for (int i = 0; i < 3; ++i) {
    sims.push_back(std::make_unique<SimPty>((dir.path() / ("disk" + std::to_string(i))).string()));
    ASSERT_FALSE(sims.back()->path().empty()) << "zarn-sim gave no pty";
    args.insert(args.end(), {"--line", sims.back()->path()});
  }
  args.insert(args.end(), {"--baud", "115200", "--json", "PROG.EXE", "lib/DATA.BIN"});
  auto zovur = Zovur(args, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  ASSERT_EQ(Lines(zovur->out).size(), 7u) << zovur->out;
  EXPECT_EQ(Lines(zovur->out).back().rfind("{\"summary\":{\"lines\":3,\"ok\":3,\"failed\":0,\"cancelled\":0,"
                                            "\"bytes\":16536,\"seconds\":", 0),
            0u)
      << zovur->out;
  EXPECT_NE(Lines(zovur->out).back().find(",\"check\":false}}"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    const std::string prog = ObjectFor(zovur->out, sims[i]->path(), "PROG.EXE");
    EXPECT_NE(prog.find("\"bytes\":5000,\"blocks\":20,\"naks\":0,"), std::string::npos) << prog;
    EXPECT_NE(prog.find("\"result\":\"ok\",\"reason\":null}"), std::string::npos) << prog;
    EXPECT_NE(ObjectFor(zovur->out, sims[i]->path(), "lib/DATA.BIN").find("\"blocks\":2,"), std::string::npos);
    const fs::path disk = dir.path() / ("disk" + std::to_string(i));
    EXPECT_EQ(ReadFile(disk / "PROG.EXE"), Pattern(5000, 1));
    EXPECT_EQ(ReadFile(disk / "DATA.BIN"), Pattern(512, 2));
    EXPECT_EQ(MTime(disk / "PROG.EXE"), when);
    EXPECT_EQ(MTime(disk / "DATA.BIN"), when + 60);
  }
}

TEST(BatchLoad, WithoutALineTheBuiltInControllerIsLoaded) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "prog.exe", Pattern(700, 3), 1'600'000'000);
  auto zovur = Zovur({"load", "prog.exe"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  EXPECT_EQ(zovur->out, "sim  prog.exe  ok  700 bytes  3 blocks  0 NAKs  " +
                            zovur->out.substr(zovur->out.find("NAKs  ") + 6));
  EXPECT_EQ(ReadFile(dir.path() / "zarn-disk" / "prog.exe"), Pattern(700, 3));
}

// Five controllers at once, each with its own fault; each fails alone and
// says why, the good one is loaded, and the status says a transfer failed.
TEST(BatchLoad, EachFailingLoaderFailsAloneWithItsReason) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "A.EXE", Pattern(600, 4), 1'600'000'000);
  WriteFile(dir.path() / "B.EXE", Pattern(100, 5), 1'600'000'000);
  PtyLoader good, refusing, junk, silent, no_bang;
  refusing.replies = {PtyLoader::kAck, PtyLoader::kAck, PtyLoader::kNak, PtyLoader::kNak, PtyLoader::kNak};
  junk.replies = {'x'};
  silent.replies = {PtyLoader::kAck, PtyLoader::kSilent};
  no_bang.answer_load = false;
  PtyLoader* loaders[] = {&good, &refusing, &junk, &silent, &no_bang};
  std::vector<std::string> args{"load", "--timeout", "0.5"};
  for (PtyLoader* l : loaders) args.insert(args.end(), {"--line", l->pty.slave_path()});
  args.insert(args.end(), {"--json", "A.EXE", "B.EXE"});
  auto zovur = Zovur(args, dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { for (PtyLoader* l : loaders) l->Step(); }), 3) << zovur->out << zovur->err;

  const struct {
    PtyLoader* loader;
    std::string a, b;
  } expected[] = {
      {&good, "\"bytes\":600,\"blocks\":3,\"naks\":0,", "\"result\":\"ok\""},
      {&refusing, "\"bytes\":256,\"blocks\":1,\"naks\":3,", "not sent: an earlier file failed on this line"},
      {&junk, "\"result\":\"failed\",\"reason\":\"", "not sent"},
      {&silent, "\"reason\":\"no reply for 0.5 s at block 1\"", "not sent"},
      {&no_bang, "\"reason\":\"no '!' from the loader within 0.5 s\"", "not sent"},
  };
  for (const auto& e : expected) {
    const std::string a = ObjectFor(zovur->out, e.loader->pty.slave_path(), "A.EXE");
    const std::string b = ObjectFor(zovur->out, e.loader->pty.slave_path(), "B.EXE");
    EXPECT_NE(a.find(e.a), std::string::npos) << a;
    EXPECT_NE(b.find(e.b), std::string::npos) << b;
  }
  EXPECT_NE(ObjectFor(zovur->out, refusing.pty.slave_path(), "A.EXE").find("refused 3 times"), std::string::npos);
  // The summary: the lines by their outcome and every byte accepted (the
  // refusing loader took one block of A.EXE).
  ASSERT_EQ(Lines(zovur->out).size(), 11u) << zovur->out;
  EXPECT_EQ(Lines(zovur->out).back().rfind("{\"summary\":{\"lines\":5,\"ok\":1,\"failed\":4,\"cancelled\":0,"
                                            "\"bytes\":956,\"seconds\":", 0),
            0u)
      << zovur->out;
  EXPECT_NE(ObjectFor(zovur->out, junk.pty.slave_path(), "A.EXE").find("0x78"), std::string::npos)
      << ObjectFor(zovur->out, junk.pty.slave_path(), "A.EXE");

  // On the wire: the good loader saw both files as the terminal sends them.
  EXPECT_EQ(good.console, "load\rload\r");
  ASSERT_EQ(good.blocks.size(), 6u);
  EXPECT_EQ(PtyLoader::InfoName(good.blocks[0]), "A.EXE");
  EXPECT_EQ(PtyLoader::InfoLength(good.blocks[0]), 600u);
  EXPECT_EQ(good.blocks[1].substr(2, 256) + good.blocks[2].substr(2, 256) +
                good.blocks[3].substr(2, PtyLoader::Count(good.blocks[3])),
            Pattern(600, 4));
  EXPECT_EQ(PtyLoader::InfoName(good.blocks[4]), "B.EXE");
  // The refused block went three times, then nothing more: no next file.
  ASSERT_EQ(refusing.blocks.size(), 5u);
  EXPECT_EQ(refusing.blocks[2], refusing.blocks[3]);
  EXPECT_EQ(refusing.blocks[3], refusing.blocks[4]);
  EXPECT_EQ(refusing.loads, 1);
  EXPECT_EQ(junk.blocks.size(), 1u);
  EXPECT_EQ(no_bang.blocks.size(), 0u);
  EXPECT_EQ(no_bang.console, "load\r");
}

TEST(BatchLoad, RunTypesTheFirstFilesNameAndTheArgumentsAfterTheLastFile) {
  e2e::TempDir dir;
  fs::create_directory(dir.path() / "out");
  WriteFile(dir.path() / "out" / "PROG.EXE", Pattern(300, 6), 1'600'000'000);
  WriteFile(dir.path() / "CFG.DAT", Pattern(10, 7), 1'600'000'000);
  PtyLoader loader;
  auto zovur = Zovur({"load", "--line", loader.pty.slave_path(), "--run", "1 2", "out/PROG.EXE", "CFG.DAT"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 0) << zovur->out << zovur->err;
  // The run command is on its way when zovur ends.
  e2e::PollUntil([&] { loader.Step(); return loader.console.size() >= 24; }, 5s);
  EXPECT_EQ(loader.console, "load\rload\rPROG.EXE 1 2\r");
  const std::vector<std::string> rows = Lines(zovur->out);
  ASSERT_EQ(rows.size(), 3u) << zovur->out;
  EXPECT_EQ(rows[2], loader.pty.slave_path() + "  run  PROG.EXE 1 2  started");
}

TEST(BatchLoad, RunIsReportedInTheJsonToo) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "PROG.EXE", Pattern(300, 6), 1'600'000'000);
  auto zovur = Zovur({"load", "--json", "--line", "sim-instant:disk", "--run", "a b", "PROG.EXE"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  const std::vector<std::string> objects = Lines(zovur->out);
  ASSERT_EQ(objects.size(), 3u) << zovur->out;
  EXPECT_EQ(objects[1], "{\"line\":\"sim-instant:disk\",\"run\":\"PROG.EXE a b\",\"result\":\"started\",\"reason\":null}");
  EXPECT_EQ(objects[2].rfind("{\"summary\":{\"lines\":1,\"ok\":1,", 0), 0u) << objects[2];
}

// --alert counts what the controller said while each file went, in the
// JSON and the result rows, as it would ring in the terminal.
TEST(BatchLoad, AlertsAreCountedPerFile) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "A.EXE", Pattern(300, 12), 1'600'000'000);
  WriteFile(dir.path() / "B.EXE", Pattern(300, 13), 1'600'000'000);
  for (bool json : {true, false}) {
    PtyLoader loader;
    loader.before_bang = {"TEMP WARN 71C\r\nTEMP WARN 72C\r\n", "TEMP WARN 70C\r\n"};
    std::vector<std::string> args{"load", "--line", loader.pty.slave_path(), "--alert", "WARN", "--alert", "/7[0-9]C/"};
    if (json) args.push_back("--json");
    args.insert(args.end(), {"A.EXE", "B.EXE"});
    auto zovur = Zovur(args, dir.path().string());
    ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 0) << zovur->out << zovur->err;
    if (json) {
      EXPECT_NE(ObjectFor(zovur->out, loader.pty.slave_path(), "A.EXE").find("\"alerts\":4}"), std::string::npos)
          << zovur->out;
      EXPECT_NE(ObjectFor(zovur->out, loader.pty.slave_path(), "B.EXE").find("\"alerts\":2}"), std::string::npos)
          << zovur->out;
    } else {
      EXPECT_NE(zovur->out.find("A.EXE  ok  300 bytes  2 blocks  0 NAKs"), std::string::npos) << zovur->out;
      EXPECT_NE(zovur->out.find("4 alerts"), std::string::npos) << zovur->out;
      EXPECT_NE(zovur->out.find("2 alerts"), std::string::npos) << zovur->out;
    }
  }
}

TEST(BatchLoad, NoTypeWaitsForTheBangWithoutTypingLoad) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(300, 8), 1'600'000'000);
  PtyLoader loader;
  auto zovur = Zovur({"load", "--no-type", "--line", loader.pty.slave_path(), "P.EXE"}, dir.path().string());
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) {
    zovur->Poll();
    loader.Step();
  }
  EXPECT_EQ(loader.BytesReceived(), 0u) << "nothing is typed before the '!'";
  loader.StartLoading();
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 0) << zovur->out << zovur->err;
  EXPECT_EQ(loader.console, "");
  ASSERT_EQ(loader.blocks.size(), 3u);
  EXPECT_EQ(PtyLoader::InfoName(loader.blocks[0]), "P.EXE");
}

// --baud and --frame set every line; a tty is put back as it was at the end.
TEST(BatchLoad, BaudAndFrameSetEveryTty) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(20000, 14), 1'600'000'000);
  PtyLoader one, two;
  one.reply_delay = two.reply_delay = 5ms;
  const termios before = one.pty.SlaveTermios();
  auto zovur = Zovur({"load", "--baud", "9600", "--frame", "7E2", "--line", one.pty.slave_path(), "--line",
                      two.pty.slave_path(), "P.EXE"},
                     dir.path().string());
  // A pty keeps the speed and the stop bits (Linux ptys hold no parity or
  // word length).
  auto set = [](const termios& t) { return cfgetospeed(&t) == B9600 && (t.c_cflag & CSTOPB); };
  for (PtyLoader* l : {&one, &two}) {
    EXPECT_TRUE(e2e::PollUntil([&] {
      zovur->Poll();
      one.Step();
      two.Step();
      return set(l->pty.SlaveTermios());
    }, 10s)) << l->pty.slave_path();
  }
  ASSERT_EQ(zovur->Wait(60s, [&] { one.Step(); two.Step(); }), 0) << zovur->out << zovur->err;
  const termios after = one.pty.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
}

// A controller that answers "load" with something else than its loader:
// the time-out says what it said.
TEST(BatchLoad, NoLoaderSaysWhatTheControllerAnswered) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(10, 15), 1'600'000'000);
  auto zovur = Zovur({"load", "--line", "quel-instant", "--timeout", "0.3", "P.EXE"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 3) << zovur->out << zovur->err;
  const std::string head = "quel-instant  P.EXE  failed  0 bytes  0 blocks  0 NAKs  ";
  const size_t at = zovur->out.find(head);
  ASSERT_NE(at, std::string::npos) << zovur->out;
  // The file's time is the time its attempt took: the whole wait.
  char* end = nullptr;
  const double seconds = std::strtod(zovur->out.c_str() + at + head.size(), &end);
  EXPECT_GE(seconds, 0.3) << zovur->out;
  EXPECT_EQ(std::string(end).rfind(" s  no '!' from the loader within 0.3 s (the controller said: \"ERR COMMAND", 0),
            0u)
      << zovur->out;
}

TEST(BatchLoad, ALineThatCannotBeOpenedSendsNothingOnAnyLine) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(10, 9), 1'600'000'000);
  PtyLoader loader;
  auto zovur = Zovur({"load", "--line", loader.pty.slave_path(), "--line", "/dev/zovur-no-such-port", "P.EXE"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 1) << zovur->out << zovur->err;
  EXPECT_NE(zovur->err.find("zovur: /dev/zovur-no-such-port: no such device"), std::string::npos) << zovur->err;
  EXPECT_EQ(loader.BytesReceived(), 0u);
  EXPECT_EQ(zovur->out, "");
}

TEST(BatchLoad, ABadFileSendsNothingAndSaysWhy) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(10, 9), 1'600'000'000);
  PtyLoader loader;
  auto zovur = Zovur({"load", "--line", loader.pty.slave_path(), "P.EXE", "MISSING.EXE", "/dev/null"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 2);
  EXPECT_NE(zovur->err.find("zovur: MISSING.EXE: no such file"), std::string::npos) << zovur->err;
  EXPECT_NE(zovur->err.find("zovur: /dev/null: a device"), std::string::npos) << zovur->err;
  EXPECT_EQ(loader.BytesReceived(), 0u);
}

TEST(BatchLoad, AControllerThatVanishesMidFileFailsItsLineAtOnce) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "BIG.BIN", Pattern(24000, 10), 1'600'000'000);
  SimPty stays((dir.path() / "d0").string(), {"--paced"});
  SimPty vanishes((dir.path() / "d1").string(), {"--paced"});
  auto zovur = Zovur({"load", "--baud", "115200", "--json", "--line", stays.path(), "--line", vanishes.path(),
                      "BIG.BIN"},
                     dir.path().string());
  // Let the transfer get going, then pull the plug on one controller.
  ASSERT_TRUE(e2e::PollUntil([&] { return fs::exists(dir.path() / "d1") && !fs::is_empty(dir.path() / "d1"); },
                             10s))
      << "the second controller never started receiving";
  vanishes.Kill();
  ASSERT_EQ(zovur->Wait(), 3) << zovur->out << zovur->err;
  const std::string lost = ObjectFor(zovur->out, vanishes.path(), "BIG.BIN");
  EXPECT_NE(lost.find("\"result\":\"failed\",\"reason\":\"line lost: " + vanishes.path() + " unplugged at block"),
            std::string::npos)
      << lost;
  EXPECT_NE(ObjectFor(zovur->out, stays.path(), "BIG.BIN").find("\"result\":\"ok\""), std::string::npos);
  EXPECT_EQ(ReadFile(dir.path() / "d0" / "BIG.BIN"), Pattern(24000, 10));
}

// The controller's disk takes 1024 bytes more (the simulator in zovur's own
// line process writes them): what it could not store is not reported as
// loaded.
TEST(BatchLoad, WhatTheControllerCouldNotStoreFails) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    size_t size;
    const char* reason;
    const char* stored;  // the file on the controller's disk
  };
  const Case cases[] = {
      {"program", {"load", "--json", "--line", "sim-instant:disk", "PROG.EXE"}, 1100,
       "\"result\":\"failed\",\"reason\":\"refused 3 times (NAK) at block 5\"", "disk/PROG.EXE"},
      {"OS image", {"osupdate", "--json", "--line", "sim-instant:disk", "--type", "osupdate\\r", "PROG.EXE"},
       1100, "\"result\":\"failed\",\"reason\":\"reply 0xEE: the controller reported an error at chunk 5\"",
       "disk/main.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    WriteFile(dir.path() / "PROG.EXE", Pattern(c.size, 16), 1'600'000'000);
    Child zovur(BuildDir() + "/zovur", c.args, dir.path().string(), [] {
      const rlimit room{1024, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &room);
      signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    });
    ASSERT_EQ(zovur.Wait(), 3) << zovur.out << zovur.err;
    EXPECT_NE(zovur.out.find(c.reason), std::string::npos) << zovur.out;
    EXPECT_FALSE(fs::exists(dir.path() / c.stored));
  }
}

// A pty whose controller went away hangs up at once: the file fails then,
// long before the --timeout, whether the line was waiting for a block's or
// a chunk's reply.
TEST(BatchLoad, ALostPtyFailsAtOnceNotAfterTheTimeout) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> sim_options;
    const char* work_file;  // on the controller's disk while it receives
    const char* reason;
  };
  const Case cases[] = {
      {"load", {"load"}, {"--paced"}, ".BIG.BIN.part", " unplugged at block "},
      {"osupdate", {"osupdate"}, {"--paced", "--image-mode"}, ".main.img.part", " unplugged at chunk "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    WriteFile(dir.path() / "BIG.BIN", Pattern(24000, 17), 1'600'000'000);
    SimPty sim((dir.path() / "disk").string(), c.sim_options);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--json", "--timeout", "600", "--line"}) args.push_back(a);
    args.push_back(sim.path());
    args.push_back("BIG.BIN");
    auto zovur = Zovur(args, dir.path().string());
    const fs::path work = dir.path() / "disk" / c.work_file;
    ASSERT_TRUE(e2e::PollUntil([&] {
      std::error_code ec;
      return fs::file_size(work, ec) > 0 && !ec;
    }, 20s)) << "the controller never started receiving";
    sim.Kill();
    ASSERT_EQ(zovur->Wait(60s), 3) << zovur->out << zovur->err;
    const std::string object = ObjectFor(zovur->out, sim.path(), "BIG.BIN");
    EXPECT_NE(object.find("\"reason\":\"line lost: " + sim.path() + c.reason), std::string::npos) << object;
  }
}

// Names in any encoding: every object parses with a strict JSON reader,
// and a UTF-8 name comes out as it is.
TEST(BatchLoad, JsonParsesForAnyBytesInTheNames) {
  e2e::TempDir dir;
  const std::string latin1 = "A\xFF\xC3.EXE";   // not UTF-8
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F.EXE";
  WriteFile(dir.path() / latin1, Pattern(300, 21), 1'600'000'000);
  WriteFile(dir.path() / utf8, Pattern(10, 22), 1'600'000'000);
  const std::string line = "sim-instant:disk\xFE";
  auto zovur = Zovur({"load", "--json", "--line", line, "--run", "\xFF", latin1, utf8}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  const fs::path json = dir.path() / "out.json";
  std::ofstream(json, std::ios::binary) << zovur->out;
  const std::string script =
      "import json, sys\n"
      "for raw in open(sys.argv[1], 'rb'):\n"
      "    o = json.loads(raw.decode('utf-8'))\n"
      "    if 'summary' in o: o = {'file': 'summary', 'line': o['summary']['lines'], 'result': o['summary']['ok']}\n"
      "    print(json.dumps([o.get('file', o.get('run')), o['line'], o['result']]))\n";
  const fs::path py = dir.path() / "parse.py";
  std::ofstream(py) << script;
  Child parse("/usr/bin/env", {"python3", py.string(), json.string()});
  ASSERT_EQ(parse.Wait(), 0) << parse.err << zovur->out;
  EXPECT_EQ(parse.out,
            "[\"A\\ufffd\\ufffd.EXE\", \"sim-instant:disk\\ufffd\", \"ok\"]\n"
            "[\"Gr\\u00fc\\u00df.EXE\", \"sim-instant:disk\\ufffd\", \"ok\"]\n"
            "[\"A\\ufffd\\ufffd.EXE \\ufffd\", \"sim-instant:disk\\ufffd\", \"started\"]\n"
            "[\"summary\", 1, 1]\n")
      << parse.out;
}

// A stop signal sent to zovur alone (not to its group) is passed on to
// every line's process.
TEST(BatchLoad, SigtermToTheCommandStopsEveryLine) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "BIG.BIN", Pattern(100000, 13), 1'600'000'000);
  PtyLoader one, two;
  one.reply_delay = two.reply_delay = 10ms;
  auto zovur = Zovur({"load", "--json", "--line", one.pty.slave_path(), "--line", two.pty.slave_path(), "BIG.BIN"},
                     dir.path().string());
  ASSERT_TRUE(e2e::PollUntil([&] {
    zovur->Poll();
    one.Step();
    two.Step();
    return one.blocks.size() > 5 && two.blocks.size() > 5;
  }, 20s));
  kill(zovur->pid(), SIGTERM);
  ASSERT_EQ(zovur->Wait(20s, [&] { one.Step(); two.Step(); }), 128 + SIGTERM) << zovur->out << zovur->err;
  for (PtyLoader* l : {&one, &two}) {
    const std::string object = ObjectFor(zovur->out, l->pty.slave_path(), "BIG.BIN");
    EXPECT_NE(object.find("\"result\":\"cancelled\",\"reason\":\"stopped by SIGTERM\""), std::string::npos)
        << object;
    EXPECT_LT(l->blocks.size(), 300u);
  }
  EXPECT_NE(Lines(zovur->out).back().find("\"lines\":2,\"ok\":0,\"failed\":0,\"cancelled\":2,"), std::string::npos)
      << zovur->out;
}

// --check opens and closes every line as a run would and sends nothing;
// each line and file says what a run would send, then the summary.
TEST(BatchCheck, SendsNothingAndSaysWhatARunWouldSend) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "PROG.EXE", Pattern(700, 20), 1'600'000'000);
  WriteFile(dir.path() / "CFG.DAT", Pattern(256, 21), 1'600'000'000);
  PtyLoader loader;
  SimPty sim((dir.path() / "disk").string());
  auto zovur = Zovur({"load", "--check", "--json", "--baud", "9600", "--run", "1 2", "--line", loader.pty.slave_path(),
                      "--line", sim.path(), "PROG.EXE", "CFG.DAT"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 0) << zovur->out << zovur->err;
  ASSERT_EQ(Lines(zovur->out).size(), 5u) << zovur->out;
  for (const std::string& line : {loader.pty.slave_path(), sim.path()}) {
    EXPECT_NE(ObjectFor(zovur->out, line, "PROG.EXE")
                  .find("\"bytes\":700,\"blocks\":3,\"naks\":0,\"seconds\":0.000,\"result\":\"ok\",\"reason\":null,"
                        "\"check\":true,\"would_send\":\"at 9600 8N1, type \\\"load\\\\r\\\", wait for the loader's "
                        "'!', send PROG.EXE: the file info block and 3 data blocks (700 bytes)\"}"),
              std::string::npos)
        << zovur->out;
    EXPECT_NE(ObjectFor(zovur->out, line, "CFG.DAT")
                  .find("1 data blocks (256 bytes), then type \\\"PROG.EXE 1 2\\\\r\\\"\"}"),
              std::string::npos)
        << zovur->out;
  }
  EXPECT_EQ(Lines(zovur->out).back().rfind("{\"summary\":{\"lines\":2,\"ok\":2,\"failed\":0,\"cancelled\":0,"
                                            "\"bytes\":1912,\"seconds\":", 0),
            0u)
      << zovur->out;
  EXPECT_NE(Lines(zovur->out).back().find(",\"check\":true}}"), std::string::npos);
  loader.Step();
  EXPECT_EQ(loader.BytesReceived(), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "disk" / "PROG.EXE"));
  // The simulated controller is untouched: a run afterwards loads it.
  auto run = Zovur({"load", "--line", sim.path(), "PROG.EXE"}, dir.path().string());
  ASSERT_EQ(run->Wait(), 0) << run->out << run->err;
  EXPECT_EQ(ReadFile(dir.path() / "disk" / "PROG.EXE"), Pattern(700, 20));
}

// A check ends as a run would: a line that cannot be opened (or is busy
// with another transfer) is 1, a bad file 2; nothing goes out on any line.
TEST(BatchCheck, ExitStatusIsARunsAndNothingGoesOut) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(300, 22), 1'600'000'000);
  PtyLoader loader, busy;
  // A run that holds its line (set to 9600 once open) while it waits for
  // the loader.
  auto holder =
      Zovur({"load", "--no-type", "--baud", "9600", "--line", busy.pty.slave_path(), "P.EXE"}, dir.path().string());
  ASSERT_TRUE(busy.pty.WaitForSlaveTermios([](const termios& t) { return cfgetospeed(&t) == B9600; }, 10s));
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"no such line", {"--line", "/dev/zovur-no-such-port"}, 1, "zovur: /dev/zovur-no-such-port: no such device"},
      {"busy line", {"--line", busy.pty.slave_path()}, 1, "busy"},
      {"missing file", {"MISSING.EXE"}, 2, "zovur: MISSING.EXE: no such file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"load", "--check", "--json", "--line", loader.pty.slave_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("P.EXE");
    auto zovur = Zovur(args, dir.path().string());
    ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), c.status) << c.name << "\n" << zovur->out << zovur->err;
    EXPECT_NE(zovur->err.find(c.err), std::string::npos) << c.name << "\n" << zovur->err;
    if (c.status == 1) {
      EXPECT_NE(ObjectFor(zovur->out, loader.pty.slave_path(), "P.EXE")
                    .find("\"result\":\"cancelled\",\"reason\":\"not sent: another line could not be opened\""),
                std::string::npos)
          << c.name << "\n" << zovur->out;
      EXPECT_NE(Lines(zovur->out).back().find("\"lines\":2,\"ok\":0,\"failed\":1,\"cancelled\":1,"),
                std::string::npos)
          << c.name << "\n" << zovur->out;
    }
  }
  loader.Step();
  EXPECT_EQ(loader.BytesReceived(), 0u);
}

// The lines' processes share their channels to the parent: sixty lines run
// within a limit of 32 open files, as a thousand do within the usual 1024.
TEST(BatchCheck, ManyLinesNeedNoMoreOpenFilesThanOne) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(300, 23), 1'600'000'000);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += " --line sim-instant:d" + std::to_string(i);
  for (const char* check : {" --check", ""}) {
    Child shell("/bin/sh", {"-c", "ulimit -n 32 && exec " + BuildDir() + "/zovur load" + check + lines + " P.EXE"},
                dir.path().string());
    ASSERT_EQ(shell.Wait(), 0) << check << "\n" << shell.out << shell.err;
    EXPECT_EQ(Lines(shell.out).size(), 60u) << shell.out;
  }
  EXPECT_EQ(ReadFile(dir.path() / "d59" / "P.EXE"), Pattern(300, 23));
}

TEST(BatchOsUpdate, TypesTheCommandAndSendsTheImageToEveryController) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "new.img", Pattern(1000, 11), 1'600'000'000);
  SimPty a((dir.path() / "da").string());
  SimPty b((dir.path() / "db").string(), {"--image-mode"});
  // The first is asked to receive; the second already waits for an image.
  auto typed = Zovur({"osupdate", "--line", a.path(), "--type", "osupdate\\r", "new.img"}, dir.path().string());
  auto waiting = Zovur({"osupdate", "--line", b.path(), "--json", "new.img"}, dir.path().string());
  ASSERT_EQ(typed->Wait(), 0) << typed->out << typed->err;
  ASSERT_EQ(waiting->Wait(), 0) << waiting->out << waiting->err;
  EXPECT_NE(typed->out.find("new.img  ok  1000 bytes  4 blocks  0 NAKs"), std::string::npos) << typed->out;
  EXPECT_NE(waiting->out.find("\"bytes\":1000,\"blocks\":4,\"naks\":0,"), std::string::npos) << waiting->out;
  EXPECT_TRUE(e2e::PollUntil([&] { return ReadFile(dir.path() / "da" / "main.img") == Pattern(1000, 11); }, 5s));
  EXPECT_TRUE(e2e::PollUntil([&] { return ReadFile(dir.path() / "db" / "main.img") == Pattern(1000, 11); }, 5s));
}

// A controller at its console answers the first chunk with text (its
// banner, the echo): the reason shows what came and names --type, which
// would have started the receiver.
TEST(BatchOsUpdate, AControllerAtItsPromptIsToldApartFromAReceiverThatFailed) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "new.img", Pattern(1000, 11), 1'600'000'000);
  SimPty prompt((dir.path() / "disk").string());
  auto zovur = Zovur({"osupdate", "--line", prompt.path(), "new.img"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 3) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("failed  0 bytes  0 blocks  0 NAKs  "), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find(" at chunk 1: the controller sent \""), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("--type 'osupdate\\r' starts the receiver first"), std::string::npos) << zovur->out;
  EXPECT_FALSE(fs::exists(dir.path() / "disk" / "main.img"));
}

// A controller that takes the typed text and then never answers the image:
// the first chunk goes at once after the quiet half second, and the file
// fails when its reply is overdue.
TEST(BatchOsUpdate, AControllerThatNeverAnswersTheImageTimesOut) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "new.img", Pattern(1000, 16), 1'600'000'000);
  SimPty silent((dir.path() / "ds").string(), {"--silent"});
  auto zovur = Zovur({"osupdate", "--line", silent.path(), "--type", "osupdate\\r", "--timeout", "1", "--json",
                      "new.img"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(20s), 3) << zovur->out << zovur->err;
  EXPECT_NE(ObjectFor(zovur->out, silent.path(), "new.img").find("\"reason\":\"no reply for 1 s at chunk 1\""),
            std::string::npos)
      << zovur->out;
}

// The image protocol sends a chunk again for as long as the controller asks;
// unattended, a chunk refused as often as a block may be fails the image
// instead of going on for ever.
TEST(BatchOsUpdate, AChunkRefusedThreeTimesFailsTheImage) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "new.img", Pattern(1000, 17), 1'600'000'000);
  SimPty refusing((dir.path() / "dr").string(), {"--image-mode", "--nak", "1"});
  auto zovur = Zovur({"osupdate", "--line", refusing.path(), "--json", "new.img"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(20s), 3) << zovur->out << zovur->err;
  EXPECT_NE(ObjectFor(zovur->out, refusing.path(), "new.img")
                .find("\"result\":\"failed\",\"reason\":\"refused 3 times (0x55) at chunk 1\""),
            std::string::npos)
      << zovur->out;
}

// On a terminal: a bar per line while the files go, Ctrl-C stops sending on
// every line at once, every file says cancelled, and the status is 130.
TEST(BatchLoad, CtrlCStopsEveryLineAndTheBarsSayCancelled) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "BIG.BIN", Pattern(200000, 12), 1'600'000'000);
  PtyLoader one, two;
  one.reply_delay = two.reply_delay = 10ms;
  e2e::SessionOptions options;
  options.cwd = dir.path();
  options.rows = 24;
  // The pane's shell ignores SIGINT, so that the status it records is
  // zovur's own (zovur catches the signal itself).
  options.shell_command = "trap '' INT; '" + (fs::path(BuildDir()) / "zovur").string() + "' load --line " +
                          one.pty.slave_path() + " --line " + two.pty.slave_path() + " BIG.BIN";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  auto step = [&] {
    one.Step();
    two.Step();
    return false;
  };
  // The loaders answer while the bars show progress.
  ASSERT_TRUE(e2e::PollUntil([&] { step(); return one.blocks.size() > 20 && two.blocks.size() > 20; }, 20s));
  ASSERT_TRUE(e2e::PollUntil([&] { step(); return session.Capture().find("[#") != std::string::npos; }, 20s))
      << session.Capture();
  const std::string bars = session.Capture();
  EXPECT_NE(bars.find(one.pty.slave_path() + " "), std::string::npos) << bars;
  EXPECT_NE(bars.find(two.pty.slave_path() + " "), std::string::npos) << bars;
  EXPECT_NE(bars.find("  BIG.BIN  [#"), std::string::npos) << bars;
  EXPECT_NE(bars.find(" left"), std::string::npos) << bars;
  session.SendKeys({"C-c"});
  ASSERT_TRUE(e2e::PollUntil([&] { step(); return session.ExitStatus().has_value(); }, 15s)) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 130);
  const std::string screen = session.CaptureWithHistory();
  // The result rows below the bars.
  EXPECT_NE(screen.find("\n" + one.pty.slave_path() + "  BIG.BIN  cancelled  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n" + two.pty.slave_path() + "  BIG.BIN  cancelled  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("stopped by Ctrl-C"), std::string::npos) << screen;
  // Nothing more goes out once the lines stopped.
  step();
  const size_t after_one = one.BytesReceived(), after_two = two.BytesReceived();
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) step();
  EXPECT_EQ(one.BytesReceived(), after_one);
  EXPECT_EQ(two.BytesReceived(), after_two);
  EXPECT_LT(one.blocks.size(), 780u);
}


// --wait-echo: the second line of --type goes only once the controller's
// echo of the first came back.
TEST(BatchPacing, WaitEchoTypesTheNextLineOnlyAfterTheEcho) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "new.img", Pattern(300, 5), 1'600'000'000);
  e2e::PtyPair pty;
  auto zovur = Zovur({"osupdate", "--line", pty.slave_path(), "--type", "first\\rsecond\\r", "--wait-echo",
                      "--timeout", "5", "new.img"},
                     dir.path().string());
  ASSERT_TRUE(pty.WaitForReceived("first\r")) << zovur->err;
  EXPECT_FALSE(pty.WaitForReceived("second", 300ms)) << pty.Received();
  pty.Write("first\r\n");
  EXPECT_TRUE(pty.WaitForReceived("first\rsecond\r")) << pty.Received();
}

// A usb: line is found in the port list (a fake /sys whose adapter is a pty
// the test's loader plays), and its rows name the device found.
TEST(BatchLoad, AUsbLineIsFoundByItsIdentityAndShownWithItsDevice) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(300, 8), 1'600'000'000);
  PtyLoader loader;
  e2e::FakeSysTree tree;
  tree.PlugUsbAdapter("ttyUSB7", "1-6", "0403", "6001", "LOADER1", loader.pty.slave_path());
  setenv("ZOVUR_ROOT", tree.root().c_str(), 1);
  auto zovur = Zovur({"load", "--line", "usb:0403:6001:LOADER1", "P.EXE"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(60s, [&] { loader.Step(); }), 0) << zovur->out << zovur->err;
  unsetenv("ZOVUR_ROOT");
  EXPECT_NE(zovur->out.find("usb:0403:6001:LOADER1 (/dev/ttyUSB7)  P.EXE  ok  300 bytes"), std::string::npos)
      << zovur->out;
  EXPECT_EQ(loader.blocks.size(), 3u);
}

// RS-485 mode is the driver's: a pty has none, and nothing is sent.
TEST(BatchRs485, APtyRefusesAndTheLineIsNotOpened) {
  e2e::TempDir dir;
  WriteFile(dir.path() / "P.EXE", Pattern(10, 9), 1'600'000'000);
  e2e::PtyPair pty;
  auto zovur = Zovur({"load", "--rs485", "--line", pty.slave_path(), "P.EXE"}, dir.path().string());
  ASSERT_EQ(zovur->Wait(), 1) << zovur->out << zovur->err;
  EXPECT_NE(zovur->err.find(pty.slave_path() + ": the driver refused RS-485 mode ("), std::string::npos) << zovur->err;
  EXPECT_NE(zovur->err.find("a pty has none"), std::string::npos) << zovur->err;
  EXPECT_EQ(pty.Received(), "");
}

}  // namespace
}  // namespace batchtest
