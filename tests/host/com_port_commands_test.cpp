// The UART's settings as Com Port Control commands: every field on a fresh
// connection, only the changed ones afterwards.
#include "host/lines/com_port_commands.h"
#include "tests/support/line_framing.h"

#include <gtest/gtest.h>

namespace {

using Bytes = TelnetCodec::Bytes;

// Frames one command as a Telnet subnegotiation: IAC SB (255 250), option 44, the body, then IAC
// SE (255 240). The body is copied as given, so a case whose data holds 255 must write that byte
// twice itself.
Bytes Cmd(std::initializer_list<int> body) {
  Bytes b = {255, 250, 44};
  for (int v : body) b.push_back(static_cast<uint8_t>(v));
  b.push_back(255);
  b.push_back(240);
  return b;
}

// Joins commands in the order listed. The tests compare whole byte strings, so the order of the
// commands counts as much as their content.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The name becomes part of the gtest name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct FramingCase {
  const char* name;
  LineFraming framing;
  Bytes wire;
};

class FreshConnection : public ::testing::TestWithParam<FramingCase> {};

// With std::nullopt there are no earlier settings to compare with, so nothing may be left out as
// unchanged.
TEST_P(FreshConnection, SendsEveryField) {
  Bytes out;
  com_port::AppendFraming(GetParam().framing, std::nullopt, &out);
  EXPECT_EQ(out, GetParam().wire);
}

// The first argument of Framing divides 115200, and the rate travels as four bytes, high byte
// first: 115200 / 384 = 300 = 0x012C gives 0, 0, 0x01, 0x2C. Parity goes as 1 none, 2 odd, 3 even,
// 4 mark, 5 space.
INSTANTIATE_TEST_SUITE_P(
    Framings, FreshConnection,
    ::testing::Values(
        FramingCase{"PowerOn57600_8N1", Framing(2, 8, Parity::kNone, 1),
                    Cat({Cmd({1, 0, 0, 0xE1, 0x00}), Cmd({2, 8}), Cmd({3, 1}), Cmd({4, 1})})},
        FramingCase{"Rate115200_7O2", Framing(1, 7, Parity::kOdd, 2),
                    Cat({Cmd({1, 0, 0x01, 0xC2, 0x00}), Cmd({2, 7}), Cmd({3, 2}), Cmd({4, 2})})},
        FramingCase{"Rate300_6E1", Framing(384, 6, Parity::kEven, 1),
                    Cat({Cmd({1, 0, 0, 0x01, 0x2C}), Cmd({2, 6}), Cmd({3, 3}), Cmd({4, 1})})},
        FramingCase{"Mark5Bits", Framing(12, 5, Parity::kMark, 2),
                    Cat({Cmd({1, 0, 0, 0x25, 0x80}), Cmd({2, 5}), Cmd({3, 4}), Cmd({4, 2})})},
        FramingCase{"Space", Framing(3, 8, Parity::kSpace, 1),
                    Cat({Cmd({1, 0, 0, 0x96, 0x00}), Cmd({2, 8}), Cmd({3, 5}), Cmd({4, 1})})},
        // 115200 / 451 = 255: the rate's low byte is IAC and goes doubled.
        FramingCase{"RateWithIacDoubled", Framing(451, 8, Parity::kNone, 1),
                    Cat({Cmd({1, 0, 0, 0, 0xFF, 0xFF}), Cmd({2, 8}), Cmd({3, 1}), Cmd({4, 1})})},
        // No clock: asking for rate 0 would be a query, so no rate goes out.
        FramingCase{"NoClockSendsNoRate", Framing(0, 8, Parity::kNone, 1),
                    Cat({Cmd({2, 8}), Cmd({3, 1}), Cmd({4, 1})})}),
    [](const ::testing::TestParamInfo<FramingCase>& p) { return std::string(p.param.name); });

TEST(ComPortCommands, AChangeSendsOnlyTheFieldsThatDiffer) {
  const LineFraming before = Framing(2, 8, Parity::kNone, 1);
  Bytes out;
  // Only the divisor differs: 115200 / 12 = 9600 = 0x2580, so one rate command is expected.
  com_port::AppendFraming(Framing(12, 8, Parity::kNone, 1), before, &out);
  EXPECT_EQ(out, Cmd({1, 0, 0, 0x25, 0x80}));
  // AppendFraming adds to the buffer, so each step starts from an empty one.
  out.clear();
  com_port::AppendFraming(Framing(2, 7, Parity::kEven, 2), before, &out);
  EXPECT_EQ(out, Cat({Cmd({2, 7}), Cmd({3, 3}), Cmd({4, 2})}));
  out.clear();
  com_port::AppendFraming(before, before, &out);
  EXPECT_TRUE(out.empty());
}

TEST(ComPortCommands, ModemLinesAndBreakAreControlCodes) {
  struct Case {
    bool dtr, rts;
    Bytes wire;
  };
  // Both lines are stated each time, DTR first: 8 or 9 for DTR on or off, then 11 or 12 for RTS.
  for (const Case& c : {Case{true, true, Cat({Cmd({5, 8}), Cmd({5, 11})})},
                        Case{false, true, Cat({Cmd({5, 9}), Cmd({5, 11})})},
                        Case{true, false, Cat({Cmd({5, 8}), Cmd({5, 12})})},
                        Case{false, false, Cat({Cmd({5, 9}), Cmd({5, 12})})}}) {
    Bytes out;
    com_port::AppendModemLines(c.dtr, c.rts, &out);
    EXPECT_EQ(out, c.wire) << c.dtr << c.rts;
  }
  Bytes out;
  // Break on and break off are separate commands, 5 and 6, appended in call order to the same
  // buffer.
  com_port::AppendBreak(true, &out);
  com_port::AppendBreak(false, &out);
  EXPECT_EQ(out, Cat({Cmd({5, 5}), Cmd({5, 6})}));
}

}  // namespace
