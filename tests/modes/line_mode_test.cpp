// Line command mode driven through the full-screen terminal: switching, the
// editor with its checksum, the reply and its time-out.
#include <string>
#include <vector>

#include "session/keys.h"
#include "terminal/line_mode.h"
#include "tests/modes/modes_fixture.h"

namespace {

// The tests start in normal mode. ALT_L is a toggle, so SwitchOn called twice in a row would turn
// line mode off again.
class LineModeTest : public ModesTest {
 protected:
  void SetUp() override {
    StartTerminal();
    tm.AdvanceTicks(5);  // away from tick 0, which is the "nothing awaited" mark
    tm.RunUntilIdle();
  }
  void SwitchOn() { Press(key::kAltL); }
};

// The prompt takes columns 0 to 2, so the typed text starts at column 3 and has its own colour.
TEST_F(LineModeTest, SwitchingOnShowsTheTextAndAPromptInItsColours) {
  SwitchOn();
  const int text = RowWith("Change To Line Mode(For send command to QuelS)");
  ASSERT_GE(text, 0);
  const int prompt = text + 1;
  EXPECT_EQ(tm.RowTrimmed(prompt), "PC>");
  EXPECT_TRUE(AttrsAre(prompt, 0, 3, 0x70));
  EXPECT_EQ(tm.CursorRow(), prompt);
  EXPECT_EQ(tm.CursorColumn(), 3);

  TypeText("ab");
  EXPECT_EQ(tm.RowTrimmed(prompt), "PC>ab");
  EXPECT_TRUE(AttrsAre(prompt, 3, 2, 0x1F));
  EXPECT_TRUE(Sent().empty()) << "nothing may reach the port before CR";

  Press(key::kAltL);
  const int back = RowWith("Back To Normal Mode");
  ASSERT_EQ(back, prompt + 1);
  EXPECT_TRUE(AttrsAre(back, 0, 19, 0x07));
  EXPECT_EQ(tm.CursorRow(), back + 1);
  EXPECT_EQ(tm.CursorColumn(), 0);

  // Normal mode again: characters go straight out.
  TypeText("z");
  EXPECT_EQ(Sent(), "z");
}

// One typed line and the exact bytes the port must get for it, including the CR.
struct SentLineCase {
  const char* name;
  bool checksum;
  std::vector<uint16_t> typed;  // before the CR
  std::string expected;
};

class SentLineTest : public LineModeTest,
                     public ::testing::WithParamInterface<SentLineCase> {};

TEST_P(SentLineTest, CrSendsTheLineWithItsOptionalChecksum) {
  const SentLineCase& c = GetParam();
  SwitchOn();
  // The checksum is switched after line mode, because ALT_F12 has no effect in normal mode.
  if (c.checksum) Press(key::kAltF12);
  for (uint16_t k : c.typed) Press(k);
  EXPECT_TRUE(Sent().empty());
  Press(key::kCr);
  EXPECT_EQ(Sent(), c.expected);
}

// The checksum is the low byte of the sum of the characters, sent as two upper-case hex digits
// before the CR, which is not counted. For "ABC" 41 + 42 + 43 gives C6, for FF and 02 the sum 101
// leaves 01, and an empty line gives 00.
INSTANTIATE_TEST_SUITE_P(
    Lines, SentLineTest,
    ::testing::Values(
        SentLineCase{"PlainLine", false, {'A', 'B', 'C'}, "ABC\r"},
        SentLineCase{"WithChecksum", true, {'A', 'B', 'C'}, "ABCC6\r"},
        SentLineCase{"SumKeepsTheLowEightBits", true, {0xFF, 0x02}, std::string("\xFF\x02") + "01\r"},
        SentLineCase{"EmptyLine", false, {}, "\r"},
        SentLineCase{"EmptyLineWithChecksum", true, {}, "00\r"},
        SentLineCase{"ControlCharactersAreText", false, {0x1B, 0x09}, "\x1B\t\r"},
        SentLineCase{"BackspaceEditsTheLine", false, {'A', 'B', key::kBs, 'C'}, "AC\r"},
        SentLineCase{"BackspaceNeverGoesPastTheStart", false,
                     {'A', key::kBs, key::kBs, key::kBs, 'D'}, "D\r"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LineModeTest, BackspaceRemovesFromScreenButNeverThePrompt) {
  SwitchOn();
  const int prompt = tm.CursorRow();
  TypeText("AB");
  Press(key::kBs);
  EXPECT_EQ(tm.RowTrimmed(prompt), "PC>A");
  EXPECT_EQ(tm.CursorColumn(), 4);
  // Only one character is left for these three keys, so the last two find an empty line and must
  // leave the prompt alone.
  Press({key::kBs, key::kBs, key::kBs});
  EXPECT_EQ(tm.RowTrimmed(prompt), "PC>");
  EXPECT_EQ(tm.CursorColumn(), 3);
}

// The CR at the end of the reply finishes it and brings up the next prompt, and each part has its
// own colour.
TEST_F(LineModeTest, SentLineShowsTheMarkerAndTheReplyInTheirColours) {
  SwitchOn();
  const int prompt = tm.CursorRow();
  TypeText("AB\r");
  EXPECT_EQ(tm.RowTrimmed(prompt + 1), "Quel>");
  EXPECT_TRUE(AttrsAre(prompt + 1, 0, 5, 0x3F));

  FromPeer(0, "ok\r");
  EXPECT_EQ(tm.RowTrimmed(prompt + 1), "Quel>ok");
  EXPECT_TRUE(AttrsAre(prompt + 1, 5, 2, 0x5E));
  EXPECT_EQ(tm.RowTrimmed(prompt + 2), "PC>");
  EXPECT_TRUE(AttrsAre(prompt + 2, 0, 3, 0x70));
  TypeText("x");
  EXPECT_TRUE(AttrsAre(prompt + 2, 3, 1, 0x1F));
}

TEST_F(LineModeTest, NoReplyGivesOneTimeOutFromTheNineteenthTick) {
  SwitchOn();
  TypeText("AB\r");
  const int marker = RowWith("Quel>");
  // The ticks go one at a time with the loop run after each, so a time-out that came too early is
  // caught at its own tick.
  for (int tick = 1; tick <= 18; ++tick) {
    tm.AdvanceTicks(1);
    tm.RunUntilIdle();
    ASSERT_EQ(CountOnScreen("TimeOut"), 0) << "already after " << tick << " ticks";
  }
  tm.AdvanceTicks(1);
  tm.RunUntilIdle();
  EXPECT_EQ(tm.RowTrimmed(marker), "Quel>TimeOut");
  EXPECT_TRUE(AttrsAre(marker, 5, 7, 0x5E));
  EXPECT_EQ(tm.RowTrimmed(marker + 1), "PC>");
  EXPECT_TRUE(AttrsAre(marker + 1, 0, 3, 0x70));

  // The whole screen is compared after sixty more ticks, more than three times the limit, so a
  // second time-out or an extra prompt would show.
  const std::string after = tm.Screen();
  for (int tick = 0; tick < 60; ++tick) {
    tm.AdvanceTicks(1);
    tm.RunUntilIdle();
  }
  EXPECT_EQ(tm.Screen(), after) << "the time-out fires once per line";
  EXPECT_EQ(Sent(), "AB\r") << "the line is not sent again";
}

// The CR ends the reply and draws the new prompt on the next row. The LF then moves the cursor one
// row down but keeps column 3, which is why it ends below the prompt.
TEST_F(LineModeTest, ReplyEndingInCrLfMovesBelowTheNewPromptAndStopsTheTimer) {
  SwitchOn();
  TypeText("AB\r");
  const int marker = RowWith("Quel>");
  FromPeer(0, "12\r\n");
  EXPECT_EQ(tm.RowTrimmed(marker), "Quel>12");
  EXPECT_EQ(tm.RowTrimmed(marker + 1), "PC>");
  EXPECT_EQ(tm.CursorRow(), marker + 2);
  EXPECT_EQ(tm.CursorColumn(), 3);

  // Forty ticks are well past the nineteen after which an open wait would report.
  tm.AdvanceTicks(40);
  tm.RunUntilIdle();
  EXPECT_EQ(CountOnScreen("TimeOut"), 0);
}

// The reply has no CR, so the wait goes on counting from the sent line, and the time-out text is
// put straight behind what has arrived.
TEST_F(LineModeTest, ReplyBytesBeforeTheDeadlineDoNotStopTheTimeOut) {
  SwitchOn();
  TypeText("AB\r");
  FromPeer(0, "partial");
  tm.AdvanceTicks(19);
  tm.RunUntilIdle();
  const int marker = RowWith("Quel>");
  ASSERT_GE(marker, 0);
  EXPECT_EQ(tm.RowTrimmed(marker), "Quel>partialTimeOut");
}

TEST_F(LineModeTest, ChecksumSwitchActsOnlyInLineMode) {
  const auto before = Snapshot();
  Press(key::kAltF12);
  EXPECT_EQ(Snapshot(), before) << "ALT_F12 in normal mode shows nothing";
  EXPECT_TRUE(Sent().empty());

  SwitchOn();
  const int prompt = tm.CursorRow();
  TypeText("AB");
  Press(key::kAltF12);
  EXPECT_EQ(tm.RowTrimmed(prompt), "PC>AB[** Checksum=1 **]");
  // The message starts at column 5, behind the three cells of the prompt and the two typed
  // characters, and is 18 characters long.
  EXPECT_TRUE(AttrsAre(prompt, 5, 18, 0x70));
  EXPECT_EQ(tm.RowTrimmed(prompt + 1), "PC>");
  EXPECT_TRUE(AttrsAre(prompt + 1, 0, 3, 0x70));

  // The line typed before the switch is kept and now carries the checksum.
  TypeText("C\r");
  EXPECT_EQ(Sent(), "ABCC6\r");

  Press(key::kAltF12);
  EXPECT_GE(RowWith("[** Checksum=0 **]"), 0);
}

// Leaving line mode clears the line being typed but not the checksum switch, which is still on
// when the mode comes back.
TEST_F(LineModeTest, ChecksumSettingSurvivesSwitchingLineModeOff) {
  SwitchOn();
  Press(key::kAltF12);
  Press(key::kAltL);
  SwitchOn();
  TypeText("ABC\r");
  EXPECT_EQ(Sent(), "ABCC6\r");
}

// The clock runs on while line mode is off. After 5 + 30 ticks the limit of 19 is long past, so
// the time-out shows as soon as the mode is on again, behind the freshly drawn prompt and not
// behind "Quel>".
TEST_F(LineModeTest, TimeOutOfALineSentBeforeSwitchingOffFiresWhenOnAgain) {
  SwitchOn();
  TypeText("AB\r");
  tm.AdvanceTicks(5);
  tm.RunUntilIdle();
  Press(key::kAltL);
  tm.AdvanceTicks(30);
  tm.RunUntilIdle();
  EXPECT_EQ(CountOnScreen("TimeOut"), 0) << "no time-out while line mode is off";

  SwitchOn();
  EXPECT_EQ(CountOnScreen("TimeOut"), 1);
  const int row = RowWith("TimeOut");
  EXPECT_EQ(tm.RowTrimmed(row), "PC>TimeOut");
  EXPECT_EQ(tm.RowTrimmed(row + 1), "PC>");
}

// The characters typed before the switch are dropped, so only the C and its CR go out.
TEST_F(LineModeTest, SwitchingOnAgainStartsAnEmptyLine) {
  SwitchOn();
  TypeText("AB");
  Press(key::kAltL);
  SwitchOn();
  TypeText("C\r");
  EXPECT_EQ(Sent(), "C\r");
}

// With the checksum already on, the line keeps 254 characters and leaves two places for the
// digits. Switched on only after typing, it keeps all 256 and the digits still go out, so the port
// gets 256 + 2 + 1 bytes.
struct FullLineCase {
  const char* name;
  bool checksumBefore;  // switched on before typing
  bool checksumAfter;   // switched on after typing, before CR
  size_t stored;        // typed characters that the line keeps
};

class FullLineTest : public LineModeTest,
                     public ::testing::WithParamInterface<FullLineCase> {};

// Characters beyond the buffer are dropped and not echoed; the line keeps
// its first characters and goes out whole with its checksum and CR.
TEST_P(FullLineTest, ExtraCharactersAreDroppedAndTheLineStaysIntact) {
  const FullLineCase& c = GetParam();
  SwitchOn();
  if (c.checksumBefore) Press(key::kAltF12);
  std::string typed;
  // 260 characters are more than either limit, so the line is full before the '#' below is typed.
  for (int i = 0; i < 260; ++i) typed += static_cast<char>('a' + i % 26);
  TypeText(typed);
  const int cursorRow = tm.CursorRow();
  const int cursorColumn = tm.CursorColumn();
  TypeText("#");
  EXPECT_EQ(tm.CursorRow(), cursorRow);
  EXPECT_EQ(tm.CursorColumn(), cursorColumn) << "a dropped character is not echoed";
  if (c.checksumAfter) Press(key::kAltF12);
  Press(key::kCr);

  std::string expected = typed.substr(0, c.stored);
  if (c.checksumBefore || c.checksumAfter) {
    unsigned sum = 0;
    // The sum is worked out here independently of the editor. The cast keeps a character above 7F
    // from counting as negative.
    for (char ch : expected) sum += static_cast<uint8_t>(ch);
    static const char kHex[] = "0123456789ABCDEF";
    // The masks keep the low eight bits: a sum of 101 gives '0' and then '1'.
    expected += kHex[(sum >> 4) & 0xF];
    expected += kHex[sum & 0xF];
  }
  expected += '\r';
  EXPECT_EQ(Sent(), expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, FullLineTest,
                         ::testing::Values(FullLineCase{"ChecksumOff", false, false, 256},
                                           FullLineCase{"ChecksumOn", true, false, 254},
                                           FullLineCase{"ChecksumOnAfterTyping", false, true, 256}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace

namespace {

// Two-window mode keeps line mode to one window at a time and edits with its
// own count and timer.
TEST_F(LineModeTest, TwoWindowModeAllowsLineModeInOneWindowOnly) {
  Press(key::kCtrlF2);
  Press(key::kAltL);
  const int prompt = RowWith("PC>");
  ASSERT_GE(prompt, 0);
  ASSERT_LT(prompt, 12) << "the COM1 window is the upper one";

  // TAB moves the keyboard to the other window, while line mode stays with the COM1 window.
  Press(key::kTab);
  const auto before = Snapshot();
  Press(key::kAltL);
  EXPECT_EQ(Snapshot(), before) << "ALT_L in the other window does nothing";
  TypeText("x");
  EXPECT_EQ(tm.Peer(1).SentText(), "x") << "the COM2 window stays in normal mode";

  Press(key::kTab);
  // Back in the upper window the editor is still on, so the line goes to port 0 when the CR comes.
  TypeText("AB\r");
  EXPECT_EQ(tm.Peer(0).SentText(), "AB\r");
  FromPeer(0, "ok\r");
  EXPECT_EQ(tm.RowTrimmed(prompt + 1), "Quel>ok");
  EXPECT_EQ(tm.RowTrimmed(prompt + 2), "PC>");

  // The second line is typed at the prompt on row prompt + 2, so its marker is one row lower. The
  // limit is nineteen ticks, as with a single window.
  TypeText("C\r");
  for (int tick = 0; tick < 19; ++tick) {
    tm.AdvanceTicks(1);
    tm.RunUntilIdle();
  }
  EXPECT_EQ(tm.RowTrimmed(prompt + 3), "Quel>TimeOut");
}

}  // namespace
