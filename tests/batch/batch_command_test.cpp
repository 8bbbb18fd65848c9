// The batch command lines: what is taken, and the message for what is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_command.h"

namespace {

// A serial device as this system names it.
#ifdef _WIN32
const std::string kDevice = "COM3";
#else
const std::string kDevice = "/dev/ttyUSB0";
#endif

std::optional<BatchCommand> Parse(std::vector<std::string> args, std::string* error) {
  return ParseBatchCommand(args, error);
}

TEST(BatchCommand, LoadTakesLinesSettingsRunAndFiles) {
  std::string error;
  auto c = Parse({"load", "--line", kDevice, "--line=tcp:10.0.0.2:4001", "--baud", "115200",
                  "--frame", "7e2", "--run", " 1  two ", "--timeout", "2.5", "--check", "--json", "a.exe", "--",
                  "-b.exe"},
                 &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->kind, BatchKind::kLoad);
  ASSERT_EQ(c->lines.size(), 2u);
  EXPECT_EQ(c->lines[0].path, kDevice);
  EXPECT_EQ(c->lines[1].port, 4001);
  EXPECT_EQ(c->baud, 115200);
  EXPECT_EQ(c->frame, (BatchFrame{7, 2, 2}));
  EXPECT_TRUE(c->run);
  EXPECT_EQ(c->run_args, (std::vector<std::string>{"1", "two"}));
  EXPECT_EQ(c->timeout_ms, 2500);
  EXPECT_TRUE(c->json);
  EXPECT_TRUE(c->check);
  EXPECT_EQ(c->files, (std::vector<std::string>{"a.exe", "-b.exe"}));
}

TEST(BatchCommand, DefaultsAreTheSimulatedControllerAndMainImg) {
  std::string error;
  auto load = Parse({"load", "p.exe"}, &error);
  ASSERT_TRUE(load) << error;
  ASSERT_EQ(load->lines.size(), 1u);
  EXPECT_EQ(load->lines[0].kind, LineSpec::Kind::kSim);
  EXPECT_EQ(load->timeout_ms, 10'000);
  EXPECT_FALSE(load->baud);
  EXPECT_FALSE(load->check);
  auto update = Parse({"osupdate", "--type", "osupdate\\r"}, &error);
  ASSERT_TRUE(update) << error;
  EXPECT_EQ(update->files, (std::vector<std::string>{"main.img"}));
  EXPECT_EQ(update->type_text, "osupdate\r");
}

TEST(BatchCommand, RunTakesOneScriptAndGivesItTheWordsAfterTheDashes) {
  std::string error;
  auto c = Parse({"run", "--line", "quel", "check.lua", "--timeout", "3", "--json", "--", "1.3", "--line", "x"},
                 &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->kind, BatchKind::kRun);
  EXPECT_EQ(c->files, std::vector<std::string>{"check.lua"});
  EXPECT_EQ(c->script_args, (std::vector<std::string>{"1.3", "--line", "x"}));
  ASSERT_EQ(c->lines.size(), 1u);
  EXPECT_EQ(c->lines[0].kind, LineSpec::Kind::kQuel);
  EXPECT_EQ(c->timeout_ms, 3000);
  EXPECT_TRUE(c->json);
  EXPECT_FALSE(c->share);
  auto shared = Parse({"run", "s.lua", "--share", "unix:/tmp/run.sock,ro"}, &error);
  ASSERT_TRUE(shared && shared->share) << error;
  EXPECT_EQ(shared->share->Where(), "unix:/tmp/run.sock");
  EXPECT_TRUE(shared->share->read_only);
  auto plain = Parse({"run", "s.lua"}, &error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->lines[0].kind, LineSpec::Kind::kSim);
  EXPECT_TRUE(plain->script_args.empty());
}

TEST(BatchCommand, BadCommandLinesNameTheProblem) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"load"}, "zovur load needs at least one FILE"},
      {{"load", "--baud", "1000", "a"}, "--baud: '1000' is not a rate of the serial driver; give 115200, 57600"},
      {{"load", "--frame", "9N1", "a"}, "--frame: '9N1' is not a frame"},
      {{"load", "--frame", "8X1", "a"}, "--frame: '8X1' is not a frame"},
      {{"load", "--timeout", "0", "a"}, "--timeout: '0' is not a number of seconds from 0.1 to 86400"},
      {{"load", "--timeout", "5s", "a"}, "--timeout: '5s' is not a number"},
      {{"load", "--run", "1 2 3 4 5", "a"}, "--run: 5 arguments given; the run command takes at most 4"},
      {{"load", "--run", "abcdefghijklmnopqrst", "a"}, "longer than 19 characters"},
      {{"load", "--line", "ttyUSB0", "a"}, "--line: 'ttyUSB0' is not a LINE"},
      {{"load", "--line", "none", "a"}, "--line: 'none' is no line to send to"},
      {{"load", "--line", kDevice, "--line", kDevice, "a"}, "name the same line"},
      {{"load", "--line", "sim", "--line", "sim:zarn-disk", "a"}, "name the same line"},
      {{"load", "--type", "x", "a"}, "--type is an option of zovur osupdate, not of zovur load"},
      {{"osupdate", "--run", "1"}, "--run is an option of zovur load, not of zovur osupdate"},
      {{"osupdate", "a.img", "b.img"}, "zovur osupdate sends one IMAGE; 2 were given"},
      {{"osupdate", "--type", "abc\\q"}, "'\\q' is not an escape"},
      {{"osupdate", "--type", "\\x00"}, "\\x00 cannot be typed"},
      {{"osupdate", "--type", std::string(128, 'a')}, "--type: the text must have 1 to 127 characters"},
      {{"load", "--baud", "9600", "--baud", "9600", "a"}, "--baud is given twice"},
      {{"load", "--json=1", "a"}, "--json takes no value"},
      {{"osupdate", "--check=yes"}, "--check takes no value"},
      {{"load", "--line"}, "--line needs a value"},
      {{"load", "--bogus", "a"}, "unknown option '--bogus' (zovur load --help lists the options)"},
      {{"run"}, "zovur run needs the SCRIPT to run"},
      {{"run", "a.lua", "b.lua"}, "zovur run takes one SCRIPT; 'b.lua' is a second"},
      {{"run", "--run", "1", "a.lua"}, "--run is an option of zovur load, not of zovur run"},
      {{"run", "--type", "x", "a.lua"}, "--type is an option of zovur osupdate, not of zovur run"},
      {{"run", "--frame", "8Q1", "a.lua"}, "--frame: '8Q1' is not a frame"},
      {{"load", "--alert", "/(/", "a"}, "--alert: '/(/' is not a regular expression"},
      {{"osupdate", "--alert", ""}, "--alert: the pattern is empty"},
      {{"load", "--share", "unix:s", "a"}, "--share is an option of zovur run, not of zovur load"},
      {{"run", "--share", "tcp:0.0.0.0:7001", "a.lua"}, "--share: 'tcp:0.0.0.0:7001': a share listens on the loopback"},
      {{"run", "--share", "unix:a", "--share", "unix:b", "a.lua"}, "--share is given twice"},
      {{"run", "--share", "unix:s", "--line", "sim", "--line", "quel", "a.lua"}, "--share shares one line; 2 --line"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
  }
}

TEST(BatchCommand, EscapesOfTypedText) {
  std::string error;
  EXPECT_EQ(DecodeEscapes("a\\r\\n\\t\\e\\\\\\x41\\x7", &error), std::string("a\r\n\t\x1b\\A\x07"));
  EXPECT_FALSE(DecodeEscapes("end\\", &error));
  EXPECT_NE(error.find("lone"), std::string::npos);
  EXPECT_FALSE(DecodeEscapes("\\xg", &error));
}

TEST(BatchCommand, HelpNamesEveryOptionOfItsCommand) {
  const std::string load = BatchUsageText(BatchKind::kLoad);
  for (const char* option : {"--line", "--baud", "--frame", "--run", "--no-type", "--timeout", "--alert", "--check", "--json"}) {
    EXPECT_NE(load.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(load.find("--type "), std::string::npos);
  const std::string update = BatchUsageText(BatchKind::kOsUpdate);
  EXPECT_NE(update.find("--type"), std::string::npos);
  EXPECT_NE(update.find("--check"), std::string::npos);
  EXPECT_EQ(update.find("--run"), std::string::npos);
  const std::string run = BatchUsageText(BatchKind::kRun);
  for (const char* name : {"--line", "--baud", "--frame", "--timeout", "--json", "send(text)", "key(name)",
                           "expect(pattern", "expect{", "wait(s)", "quiet(s", "load(file", "osupdate(image",
                           "quel(command", "line{", "sendbreak()", "screen()", "print(", "result{", "fail(",
                           "arg, LINE", "--share ADDR"}) {
    EXPECT_NE(run.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(run.find("--run"), std::string::npos);
  std::string error;
  EXPECT_TRUE(Parse({"load", "--help"}, &error)->help);
  EXPECT_TRUE(Parse({"run", "--help"}, &error)->help);
}

}  // namespace
