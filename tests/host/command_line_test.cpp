// The command line: lines, options and the messages for bad ones.
#include "app/command_line.h"
#include "app/host_settings.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

using Kind = LineSpec::Kind;

TEST(CommandLine, DefaultsAreTheSimulatedControllerAndQuel) {
  // Filled with the parser's message on failure; the tests stream it into their assertions so a
  // refusal explains itself.
  std::string error;
  auto c = ParseCommandLine({}, &error);
  ASSERT_TRUE(c) << error;
  // With no arguments COM1 is the simulator on folder zarn-disk and COM2 is quel, so neither
  // default names a real device.
  EXPECT_EQ(c->com[0].kind, Kind::kSim);
  EXPECT_EQ(c->com[0].path, "zarn-disk");
  EXPECT_EQ(c->com[1].kind, Kind::kQuel);
  EXPECT_FALSE(c->mono);
}

// Fields that a kind of line doesn't use are expected empty, or 0 for the port. The last field
// defaults to false, so only the -instant cases spell it out.
struct LineCase {
  const char* text;
  Kind kind;
  const char* path;
  const char* host;
  uint16_t port;
  bool instant = false;
};

class GoodLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(GoodLines, Parse) {
  const LineCase& c = GetParam();
  std::string error;
  auto s = ParseLineSpec(c.text, &error);
  // An assertion rather than an expectation: the lines below dereference the result, which holds
  // nothing after a refusal.
  ASSERT_TRUE(s) << c.text << ": " << error;
  EXPECT_EQ(s->kind, c.kind);
  EXPECT_EQ(s->path, c.path);
  EXPECT_EQ(s->host, c.host);
  EXPECT_EQ(s->port, c.port);
  EXPECT_EQ(s->instant, c.instant);
}

// The brackets around an IPv6 address only part it from the port and are dropped: tcp:[::1]:65535
// gives host ::1. Ports 1 and 65535 are the ends of the range. A sim without a folder gets
// zarn-disk, and everything after the first colon of sim: is the folder.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodLines,
    ::testing::Values(LineCase{"/dev/ttyUSB0", Kind::kTty, "/dev/ttyUSB0", "", 0},
                      LineCase{"/dev/pts/5", Kind::kTty, "/dev/pts/5", "", 0},
                      LineCase{"./my-tty", Kind::kTty, "./my-tty", "", 0},
                      LineCase{"tcp:192.168.1.20:4001", Kind::kTcp, "", "192.168.1.20", 4001},
                      LineCase{"tcp:localhost:1", Kind::kTcp, "", "localhost", 1},
                      LineCase{"tcp:[::1]:65535", Kind::kTcp, "", "::1", 65535},
                      LineCase{"rfc2217:192.168.1.20:4001", Kind::kRfc2217, "", "192.168.1.20",
                               4001},
                      LineCase{"rfc2217:[::1]:2217", Kind::kRfc2217, "", "::1", 2217},
                      LineCase{"sim", Kind::kSim, "zarn-disk", "", 0},
                      LineCase{"sim:/tmp/disk", Kind::kSim, "/tmp/disk", "", 0},
                      LineCase{"quel", Kind::kQuel, "", "", 0},
                      LineCase{"sim-instant", Kind::kSim, "zarn-disk", "", 0, true},
                      LineCase{"sim-instant:disk", Kind::kSim, "disk", "", 0, true},
                      // sim:DIR names any folder, one that looks like the form too
                      LineCase{"sim:-instant", Kind::kSim, "-instant", "", 0},
                      LineCase{"sim:sim-instant", Kind::kSim, "sim-instant", "", 0},
                      LineCase{"quel-instant", Kind::kQuel, "", "", 0, true},
                      LineCase{"none", Kind::kNone, "", "", 0}),
                         [](const auto& p) { return CaseName(p.param.text); });

// The message is matched by a part of it, so wording around that part may change without breaking
// the case.
struct BadCase {
  std::vector<std::string> args;
  const char* message_part;
};

class BadCommandLines : public ::testing::TestWithParam<BadCase> {};

// Each case goes through the whole command line parser, so checks across options, such as two
// ports naming one device, are reached as well as errors within a single option.
TEST_P(BadCommandLines, AreRefusedWithAMessageNamingTheProblem) {
  std::string error;
  EXPECT_FALSE(ParseCommandLine(GetParam().args, &error));
  EXPECT_NE(error.find(GetParam().message_part), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadCommandLines,
    ::testing::Values(BadCase{{"--com1"}, "--com1 needs a LINE"},
                      BadCase{{"--com3", "sim"}, "unknown option '--com3'"},
                      BadCase{{"-x"}, "unknown option"},
                      BadCase{{"--com1", ""}, "empty LINE"},
                      BadCase{{"--com1", "ttyUSB0"}, "/dev/ttyUSB0"},
                      BadCase{{"--com2", "tcp:host"}, "tcp:HOST:PORT"},
                      BadCase{{"--com2", "tcp::4001"}, "tcp:HOST:PORT"},
                      BadCase{{"--com2", "tcp:host:0"}, "1 to 65535"},
                      BadCase{{"--com2", "tcp:host:65536"}, "1 to 65535"},
                      BadCase{{"--com2", "tcp:host:40x"}, "1 to 65535"},
                      BadCase{{"--com2", "rfc2217:host"}, "rfc2217:HOST:PORT"},
                      BadCase{{"--com2", "rfc2217:host:0"}, "1 to 65535 (rfc2217:HOST:PORT)"},
                      BadCase{{"--com1", "sim:"}, "folder"},
                      BadCase{{"--com1", "sim-instant:"}, "folder"},
                      BadCase{{"--com1", "sim-instantly"}, "is not a LINE"},
                      BadCase{{"--com1", "quel-instant:x"}, "is not a LINE"},
                      BadCase{{"--com1", "none", "--com1", "sim"}, "given twice"},
                      BadCase{{"--com1", "/dev/ttyS0", "--com2", "/dev/ttyS0"}, "both name"},
                      BadCase{{"--mono=yes"}, "no value"},
                      BadCase{{"--scrollback"}, "--scrollback needs a number of lines"},
                      BadCase{{"--scrollback", "-1"}, "from 0 to 1000000"},
                      BadCase{{"--scrollback", "1000001"}, "from 0 to 1000000"},
                      BadCase{{"--scrollback=lots"}, "'lots' is not a number"},
                      BadCase{{"--log-com1"}, "--log-com1 needs a FILE"},
                      BadCase{{"--log-com2="}, "--log-com2 needs a FILE"},
                      BadCase{{"--log-com1", "a", "--log-com1", "b"}, "given twice"},
                      BadCase{{"--log-com1", "s.log", "--log-com2", "s.log"}, "a file of its own"},
                      BadCase{{"--log-time=yes"}, "=iso, =delta or =epoch"},
                      BadCase{{"--times=often"}, "--times=delta"},
                      BadCase{{"--highlight", "FAULT"}, "write PATTERN=COLOUR"},
                      BadCase{{"--highlight", "FAULT=pink"}, "unknown colour 'pink'"},
                      BadCase{{"--highlight", "FAULT=red,green"}, "two colours"},
                      BadCase{{"--highlight", "=red"}, "the pattern is empty"},
                      BadCase{{"--highlight", "/a(/=red"}, "is not a regular expression"},
                      BadCase{{"--highlight", "/x*/=red"}, "matches empty text"},
                      BadCase{{"--highlight"}, "needs PATTERN=COLOUR"},
                      BadCase{{"--alert", "/[z-a]/"}, "--alert: '/[z-a]/' is not a regular expression"},
                      BadCase{{"--alert"}, "--alert needs a PATTERN"},
                      BadCase{{"--config"}, "--config needs a FILE"},
                      BadCase{{"--share-com1"}, "--share-com1 needs an ADDR"},
                      BadCase{{"--share-com1", "/tmp/s"}, "give unix:PATH, tcp:PORT"},
                      BadCase{{"--share-com2", "tcp:0.0.0.0:7000"}, "loopback address 127.0.0.1 only"},
                      BadCase{{"--share-com1", "unix:a", "--share-com1", "unix:b"}, "given twice"},
                      BadCase{{"--com2", "none", "--share-com2", "unix:s"}, "COM2 is none"},
                      BadCase{{"--share-com1", "tcp:7000", "--share-com2", "tcp:127.0.0.1:7000,ro"},
                              "an address of its own"}),
                         [](const auto& p) {
                           std::string words;
                           // All the arguments go into the name, since many cases share their
                           // first one and gtest needs each name to be unique.
                           for (const std::string& arg : p.param.args) words += arg + " ";
                           return CaseName(words);
                         });

TEST(CommandLine, HistoryAndLogOptions) {
  std::string error;
  auto c = ParseCommandLine({}, &error);
  ASSERT_TRUE(c) << error;
  // Without options 10000 lines are kept, nothing is logged and log lines carry no time.
  EXPECT_EQ(c->scrollback, 10000);
  EXPECT_TRUE(c->log[0].empty() && c->log[1].empty());
  EXPECT_EQ(c->log_time, LogTime::kNone);
  // Mixes the two ways to give a value, after '=' and as the next argument. Zero is a valid
  // scrollback, the low end of its range, and a bare --log-time selects local time.
  c = ParseCommandLine({"--scrollback=0", "--log-com1", "one.log", "--log-com2=two.log", "--log-time"}, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->scrollback, 0);
  EXPECT_EQ(c->log[0], "one.log");
  EXPECT_EQ(c->log[1], "two.log");
  EXPECT_EQ(c->log_time, LogTime::kLocal);
  // The first pair is spelled out to fix the element type; the braces after it are converted to
  // that type.
  for (auto [word, form] : {std::pair{"iso", LogTime::kIso}, {"delta", LogTime::kDelta}, {"epoch", LogTime::kEpoch}}) {
    c = ParseCommandLine({std::string("--log-time=") + word}, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->log_time, form) << word;
  }
}

TEST(CommandLine, TimesHighlightsAndAlerts) {
  std::string error;
  // The second highlight has three '=' signs: the first ends the option's name, the last ends the
  // pattern, and the one between belongs to /a=b/.
  auto c = ParseCommandLine({"--times=delta", "--highlight", "FAULT=red", "--highlight=/a=b/=cyan,bold",
                             "--alert", "OVERTEMP", "--alert=/ERR[0-9]+/i"},
                            &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->times, TimeMode::kDelta);
  // Asserted, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(c->highlights.size(), 2u);
  EXPECT_EQ(c->highlights[0].pattern.Source(), "FAULT");
  // Red alone gives colour 12 with both flags off; the ",bold" of the next highlight turns on the
  // first flag.
  EXPECT_EQ(c->highlights[0].style, (HighlightStyle{12, false, false}));
  // The last '=' ends the pattern, so a pattern may hold one.
  EXPECT_EQ(c->highlights[1].pattern.Source(), "/a=b/");
  EXPECT_EQ(c->highlights[1].style, (HighlightStyle{11, true, false}));
  ASSERT_EQ(c->alerts.size(), 2u);
  // Source() gives the pattern as typed, with its slashes and the trailing i, while IsRegex()
  // tells it from plain text such as OVERTEMP.
  EXPECT_EQ(c->alerts[1].Source(), "/ERR[0-9]+/i");
  EXPECT_TRUE(c->alerts[1].IsRegex());
  // A bare --times means clock times, as a bare --log-time means local time.
  EXPECT_EQ(ParseCommandLine({"--times"}, &error)->times, TimeMode::kClock);
}

// The settings file comes first: the command line's options replace its
// single ones and add to its highlights and alerts; its own errors name
// the file and line.
TEST(CommandLine, SettingsFileLinesComeBeforeTheCommandLine) {
  std::string error;
  auto lines = ParseHostSettings(
      "# kept highlights\n\n  --highlight 'FAULT=red'  \r\n--alert OVERTEMP\n--com1 none\n--log-time iso\n--times\n",
      "zovur.conf", &error);
  ASSERT_TRUE(lines) << error;
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0].source, "zovur.conf line 3");
  // The option and its value become one word joined by '=', the same form the command line
  // accepts.
  EXPECT_EQ((*lines)[0].words, std::vector<std::string>{"--highlight=FAULT=red"});
  // --com1 now appears in both places. That is a replacement, not the "given twice" error, which
  // is for a repeat within one source.
  auto c = ParseCommandLine(*lines, {"--com1", "quel", "--highlight", "WARN=yellow"}, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->com[0].kind, Kind::kQuel);
  // The command line says nothing about log time or times, so the file's values stand.
  EXPECT_EQ(c->log_time, LogTime::kIso);
  EXPECT_EQ(c->times, TimeMode::kClock);
  ASSERT_EQ(c->highlights.size(), 2u);
  // The file's highlight stays at index 0 and the command line's follows it.
  EXPECT_EQ(c->highlights[1].pattern.Source(), "WARN");
  ASSERT_EQ(c->alerts.size(), 1u);

  struct {
    const char* text;
    const char* message_part;
  } bad[] = {{"highlight FAULT=red\n", "zovur.conf line 1: 'highlight' is not an option"},
             {"\n--highlight FAULT=pink\n", "zovur.conf line 2: --highlight: unknown colour 'pink'"},
             {"--help\n", "--help has no place in a settings file"},
             {"--config other.conf\n", "--config has no place"},
             {"--com1 none\n--com1 sim\n", "zovur.conf line 2: --com1 is given twice"},
             {"--mono=1 --times\n", "more than one option"}};
  for (const auto& b : bad) {
    // Cleared so that a message left by the previous case can't satisfy this one.
    error.clear();
    auto parsed = ParseHostSettings(b.text, "zovur.conf", &error);
    // An error may come from either step. If reading the file succeeds, the parser must refuse its
    // lines; in both cases the message ends up in the same string.
    if (parsed) {
      EXPECT_FALSE(ParseCommandLine(*parsed, {}, &error)) << b.text;
    }
    EXPECT_NE(error.find(b.message_part), std::string::npos) << b.text << ": " << error;
  }
}

TEST(CommandLine, ShareOptions) {
  std::string error;
  auto c = ParseCommandLine({}, &error);
  ASSERT_TRUE(c) << error;
  // A port that isn't shared holds no share at all, so the value must be tested before it is used.
  EXPECT_FALSE(c->share[0] || c->share[1]);
  c = ParseCommandLine({"--share-com1", "unix:/tmp/com1.sock", "--share-com2=tcp:7001,ro"}, &error);
  ASSERT_TRUE(c) << error;
  ASSERT_TRUE(c->share[0] && c->share[1]);
  EXPECT_EQ(c->share[0]->Where(), "unix:/tmp/com1.sock");
  EXPECT_FALSE(c->share[0]->read_only);
  EXPECT_EQ(c->share[1]->Where(), "tcp:127.0.0.1:7001");
  EXPECT_TRUE(c->share[1]->read_only);
}

TEST(CommandLine, OptionsWithEqualsAndFlags) {
  std::string error;
  // --mono is a flag and takes no value, so it can stand last with nothing after it.
  auto c = ParseCommandLine({"--com1=none", "--com2", "/dev/ttyS1", "--mono"}, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->com[0].kind, Kind::kNone);
  EXPECT_EQ(c->com[1].path, "/dev/ttyS1");
  EXPECT_TRUE(c->mono);
  EXPECT_TRUE(ParseCommandLine({"--help"}, &error)->help);
  EXPECT_TRUE(ParseCommandLine({"--version"}, &error)->version);
}

// The settings file's line settings win over the device's own: the help
// says so rather than promising the device's.
TEST(CommandLine, UsageSaysWhichSettingsAPortStartsWith) {
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("A port starts at the line settings that Zovur.ini"), std::string::npos) << usage;
  // The newline is part of the text searched for, so wrapping this paragraph of the help
  // differently fails the test.
  EXPECT_NE(usage.find("without them a serial device\nstarts at its current settings"), std::string::npos)
      << usage;
  // This wording must be absent, hence the comparison with npos for equality.
  EXPECT_EQ(usage.find("the port starts at the"), std::string::npos) << usage;
}

TEST(CommandLine, PrefixNamesAControlKey) {
  std::string error;
  // The default is Ctrl-A, byte 0x01.
  EXPECT_EQ(ParseCommandLine({}, &error)->prefix, 0x01);
  // A control key's byte is the low five bits of its character: T is 0x54, and 0x54 & 0x1F = 0x14;
  // ] is 0x5D and gives 0x1D. Upper and lower case agree, as 't' (0x74) gives 0x14 too.
  for (const auto& [text, byte] : {std::pair{"^T", 0x14}, std::pair{"^]", 0x1D}, std::pair{"^t", 0x14},
                                   std::pair{"C-t", 0x14}, std::pair{"Ctrl-T", 0x14}, std::pair{"ctrl+b", 0x02},
                                   std::pair{"^_", 0x1F}, std::pair{"^\\", 0x1C}}) {
    auto c = ParseCommandLine({"--prefix", text}, &error);
    ASSERT_TRUE(c) << text << ": " << error;
    EXPECT_EQ(c->prefix, byte) << text;
  }
  // Two kinds of refusal: text that isn't one accepted control key, and control keys that send the
  // same byte as a key needed for typing. Ctrl-I is 0x09, which is also Tab, so as a prefix it
  // would take Tab away.
  for (const auto& [text, message] :
       {std::pair{"T", "--prefix: 'T' is not a control key: give it as ^T, ^] or Ctrl-T"},
        std::pair{"^", "--prefix: '^' is not a control key"}, std::pair{"^TT", "is not a control key"},
        std::pair{"^@", "is not a control key"}, std::pair{"^H", "^H is Backspace"},
        std::pair{"^I", "^I is Tab"}, std::pair{"^M", "^M is Enter"}, std::pair{"^J", "^J is Enter"},
        std::pair{"^[", "^[ is Esc"}}) {
    EXPECT_FALSE(ParseCommandLine({"--prefix", text}, &error)) << text;
    EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
  }
  EXPECT_FALSE(ParseCommandLine({"--prefix"}, &error));
  // Compared whole, unlike the messages above, so any change of wording shows here.
  EXPECT_EQ(error, "--prefix needs a KEY (for example ^T or ^])");
}

TEST(CommandLine, UsageNamesThePrefixInForce) {
  const std::string usage = UsageText(0x14);
  EXPECT_NE(usage.find("Command prefix Ctrl-T, then:"), std::string::npos) << usage;
  EXPECT_NE(usage.find("Ctrl-T [ or Shift+PgUp shows them"), std::string::npos) << usage;
  EXPECT_NE(usage.find("instead of ^A"), std::string::npos) << usage;
  // No "Ctrl-A" may remain once another prefix is in force. The default is still mentioned, but as
  // "^A", which this search doesn't match.
  EXPECT_EQ(usage.find("Ctrl-A"), std::string::npos) << usage;
}

TEST(CommandLine, UsageListsTheLinesAndTheCommandPrefix) {
  std::string usage = UsageText();
  // Called without an argument, UsageText describes the default prefix, so "Ctrl-A" is expected
  // here. A new option should be added to this list along with its help text.
  for (const char* part : {"--com1", "--com2", "--mono", "tcp:HOST:PORT", "sim:DIR", "quel",
                           "none", "Ctrl-A", "low latency", "sim-instant:DIR", "quel-instant", "--scrollback N",
                           "--log-com1 FILE", "--log-com2 FILE", "--log-time", "Ctrl-A [", "Shift+PgUp",
                           "--prefix KEY", "--share-com1 ADDR", "--share-com2 ADDR", "unix:PATH",
                           "tcp:127.0.0.1:PORT", ",ro", "socat"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

}  // namespace
