// RS-485 OPTS as the command lines take them.
#include "host/lines/rs485_mode.h"

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "batch/batch_command.h"

namespace {

TEST(Rs485Mode, TheWordsOfOpts) {
  const struct {
    const char* text;
    // Field order is the flag that rts-after-send sets, then the before and after numbers. The
    // empty text and rts-on-send both give the default, and a word left out keeps its default, so
    // "rts-after-send,after=1000" gives {true, 0, 1000}.
    Rs485Mode mode;
  } good[] = {
      {"", {false, 0, 0}},
      {"rts-on-send", {false, 0, 0}},
      {"rts-after-send", {true, 0, 0}},
      {"before=2,after=10", {false, 2, 10}},
      {"rts-after-send,after=1000", {true, 0, 1000}},
  };
  for (const auto& c : good) {
    std::string error;
    auto mode = ParseRs485Mode(c.text, &error);
    ASSERT_TRUE(mode) << c.text << ": " << error;
    EXPECT_EQ(*mode, c.mode) << c.text;
  }
  // 1001 is one past the 1000 accepted above. Empty words after a comma are refused even though an
  // entirely empty text is valid.
  for (const char* bad : {"rts", "before=", "after=1001", "before=-1", "rts-on-send,,", "P.EXE"}) {
    std::string error;
    EXPECT_FALSE(ParseRs485Mode(bad, &error)) << bad;
    EXPECT_NE(error.find("is not an RS-485 setting"), std::string::npos) << error;
    // Parser and guess must agree on these: a text taken for OPTS by mistake would swallow the
    // argument after a bare option, such as the program file P.EXE.
    EXPECT_FALSE(LooksLikeRs485Mode(bad)) << bad;
  }
  EXPECT_FALSE(LooksLikeRs485Mode("--com2"));
}

TEST(Rs485Mode, OptsMayFollowTheOptionOrBeLeftOut) {
  std::string error;
  // The first option is followed by another option, so it gets the default mode; the second takes
  // before=3. Both stand ahead of the device they apply to, so the order of mode and device must
  // not matter.
  auto c = ParseCommandLine({"--rs485-com1", "--com1", "/dev/ttyUSB0", "--rs485-com2", "before=3",
                             "--com2", "/dev/ttyUSB1"},
                            &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->com[0].rs485, Rs485Mode{});
  EXPECT_EQ(c->com[1].rs485, (Rs485Mode{false, 3, 0}));
  // With '=' the text belongs to the option whatever it looks like, so a bad word is an error here
  // and not a separate argument.
  EXPECT_FALSE(ParseCommandLine({"--rs485-com1=bogus", "--com1", "/dev/ttyUSB0"}, &error));
  EXPECT_EQ(error.rfind("--rs485-com1: 'bogus' is not an RS-485 setting", 0), 0u) << error;
  // Only a serial device has the mode.
  EXPECT_FALSE(ParseCommandLine({"--rs485-com2"}, &error));
  EXPECT_EQ(error, "--rs485-com2: RS-485 mode is a serial device's; 'quel' is none");

  auto load = ParseBatchCommand({"load", "--line", "/dev/ttyUSB0", "--rs485", "P.EXE"}, &error);
  ASSERT_TRUE(load) << error;
  EXPECT_EQ(load->files, std::vector<std::string>{"P.EXE"});
  EXPECT_EQ(load->lines[0].rs485, Rs485Mode{});
  // A device named by usb: counts as a serial device too, and the mode may come before it.
  load = ParseBatchCommand({"load", "--rs485", "rts-after-send", "--line", "usb:A50285BI", "P.EXE"}, &error);
  ASSERT_TRUE(load) << error;
  EXPECT_EQ(load->lines[0].rs485, (Rs485Mode{true, 0, 0}));
  EXPECT_FALSE(ParseBatchCommand({"load", "--rs485", "P.EXE"}, &error));  // the default line is the simulator
  EXPECT_EQ(error, "--rs485: RS-485 mode is a serial device's; 'sim' is none");
}

// zovur run takes the pace of send() and RS-485; the echo is expect()'s.
TEST(RunCommand, TakesThePaceAndRs485ButNotWaitEcho) {
  std::string error;
  // The bare --rs485 must leave --char-delay alone, or the 3 would lose its option.
  auto run = ParseBatchCommand({"run", "s.lua", "--line", "/dev/ttyUSB0", "--rs485", "--char-delay", "3",
                                "--line-delay", "40"},
                               &error);
  ASSERT_TRUE(run) << error;
  EXPECT_EQ(run->pace.char_delay_ms, 3);
  EXPECT_EQ(run->pace.line_delay_ms, 40);
  EXPECT_EQ(run->lines[0].rs485, Rs485Mode{});
  EXPECT_FALSE(ParseBatchCommand({"run", "s.lua", "--wait-echo"}, &error));
  EXPECT_NE(error.find("a script waits for an echo with expect()"), std::string::npos) << error;
  EXPECT_FALSE(ParseBatchCommand({"load", "--char-delay", "10001", "P.EXE"}, &error));
  EXPECT_EQ(error, "--char-delay: '10001' is not a number of milliseconds from 0 to 10000");
}

}  // namespace
