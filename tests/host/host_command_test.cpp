// Host commands on the command prefix: which typed bytes give which command,
// that the PC's own prefix keys keep their meaning, and the dispatch to the
// handlers that host features register.
#include "host/keys/host_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keys/key_decoder.h"
#include "session/keys.h"
#include "tests/support/case_name.h"

namespace {

std::vector<uint16_t> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed(bytes, 0, out);
  decoder.Expire(kEscTimeoutMs, out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> codes;
};

class HostCommandKeys : public ::testing::TestWithParam<Case> {};

TEST_P(HostCommandKeys, GiveTheirCodesInPlace) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

constexpr uint16_t kHistory = HostCommandCode(HostCommand::kHistory);
constexpr uint16_t kHelp = HostCommandCode(HostCommand::kHelp);
constexpr uint16_t kLog = HostCommandCode(HostCommand::kLog);
constexpr uint16_t kBreak = HostCommandCode(HostCommand::kBreak);
constexpr uint16_t kDtr = HostCommandCode(HostCommand::kDtr);
constexpr uint16_t kRts = HostCommandCode(HostCommand::kRts);
constexpr uint16_t kDtrPulse = HostCommandCode(HostCommand::kDtrPulse);
constexpr uint16_t kRtsPulse = HostCommandCode(HostCommand::kRtsPulse);
constexpr uint16_t kTypeFile = HostCommandCode(HostCommand::kTypeFile);
constexpr uint16_t kStop = HostCommandCode(HostCommand::kStopTyping);

const Case kCases[] = {
    {"Ctrl-A [", "\x01[", {kHistory}},
    {"Ctrl-A ?", "\x01?", {kHelp}},
    {"Ctrl-A >", "\x01>", {kLog}},
    {"Ctrl-A !", "\x01!", {kBreak}},
    {"Ctrl-A (", "\x01(", {kDtr}},
    {"Ctrl-A )", "\x01)", {kRts}},
    {"Ctrl-A {", "\x01{", {kDtrPulse}},
    {"Ctrl-A }", "\x01}", {kRtsPulse}},
    {"Ctrl-A <", "\x01<", {kTypeFile}},
    {"Ctrl-A Esc", "\x01\x1b", {kStop}},
    {"xterm Shift+PgUp", "\x1b[5;2~", {kHistory}},
    // Keys around a command keep their order.
    {"typed, command, typed", "a\x01[b", {0x1E61, kHistory, 0x3062}},
    // The same punctuation without the prefix is typed for the controller.
    {"[ alone", "[", {0x1A5B}},
    {"? alone", "?", {0x353F}},
    {"> alone", ">", {0x343E}},
    {"! alone", "!", {0x0221}},
    {"( alone", "(", {0x0A28}},
    {"< alone", "<", {0x333C}},
    // PgUp with other modifiers stays a PC key.
    {"PgUp", "\x1b[5~", {key::kGreyPgUp}},
    {"Ctrl+PgUp", "\x1b[5;5~", {0x84E0}},
    // The PC's own prefix keys keep their meaning.
    {"Ctrl-A x", "\x01x", {key::kAltX}},
    {"Ctrl-A Ctrl-A", "\x01\x01", {0x1E01}},
    {"Ctrl-A # 1", "\x01#1", {key::kF1}},
    {"Ctrl-A ^ 2", "\x01^2", {key::kCtrlF2}},
    {"Ctrl-A @ 9", "\x01@9", {key::kAltF9}},
    // Other punctuation still cancels the prefix.
    {"Ctrl-A ]", "\x01]a", {0x1E61}},
};

INSTANTIATE_TEST_SUITE_P(Prefix, HostCommandKeys, ::testing::ValuesIn(kCases),
                         ByName());

// Another prefix (--prefix ^T) takes Ctrl-A's place everywhere; Ctrl-A is
// then a key for the controller like any other.
TEST(OtherPrefix, TakesCtrlAsPlaceAndLeavesCtrlAToTheController) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"Ctrl-T x", "\x14x", {key::kAltX}},
      {"Ctrl-T [", "\x14[", {kHistory}},
      {"Ctrl-T # 1", "\x14#1", {key::kF1}},
      {"Ctrl-T Ctrl-T", "\x14\x14", {PlainKey(0x14)}},
      {"Ctrl-A x", "\x01x", {0x1E01, 0x2D78}},
      {"Ctrl-A Ctrl-A", "\x01\x01", {0x1E01, 0x1E01}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.SetPrefix(0x14);
    std::vector<uint16_t> out;
    decoder.Feed(c.bytes, 0, out);
    decoder.Expire(kEscTimeoutMs, out);
    EXPECT_EQ(out, c.codes) << c.name;
  }
  // A console that reports whole keys: Ctrl+] as its keystroke.
  KeyDecoder console;
  console.SetPrefix(0x1D);
  std::vector<uint16_t> out;
  console.FeedKey(PlainKey(0x1D), out);
  console.FeedKey(PlainKey('x'), out);
  EXPECT_EQ(out, (std::vector<uint16_t>{key::kAltX}));
}

TEST(HostCommandCodes, AreNoPcKeystrokeAndRoundTrip) {
  for (const HostCommandKey& k : kHostCommandKeys) {
    const uint16_t code = HostCommandCode(k.command);
    EXPECT_TRUE(IsHostCommandCode(code)) << k.key;
    EXPECT_EQ(HostCommandOfCode(code), k.command) << k.key;
    EXPECT_EQ(HostCommandForKey(static_cast<uint8_t>(k.key)), k.command) << k.key;
  }
  EXPECT_FALSE(IsHostCommandCode(key::kGreyPgUp));
  EXPECT_FALSE(IsHostCommandCode(0x00FF));
  EXPECT_FALSE(HostCommandForKey('a').has_value());
}

TEST(HostCommands, DispatchRunsTheRegisteredHandlerOnly) {
  HostCommands commands;
  std::vector<HostCommand> ran;
  commands.Register(HostCommand::kHistory, [&] { ran.push_back(HostCommand::kHistory); });
  commands.Register(HostCommand::kLog, [&] { ran.push_back(HostCommand::kLog); });
  EXPECT_TRUE(commands.Dispatch(HostCommand::kLog));
  EXPECT_TRUE(commands.Dispatch(HostCommand::kHistory));
  EXPECT_FALSE(commands.Dispatch(HostCommand::kBreak));  // nobody registered it
  EXPECT_FALSE(commands.Registered(HostCommand::kHelp));
  EXPECT_EQ(ran, (std::vector<HostCommand>{HostCommand::kLog, HostCommand::kHistory}));
  // A later registration replaces the earlier one.
  commands.Register(HostCommand::kLog, [&] { ran.clear(); });
  commands.Dispatch(HostCommand::kLog);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
