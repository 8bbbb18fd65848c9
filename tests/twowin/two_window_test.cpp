// Two-window mode driven through the real terminal: entry and exit, the
// layout, the current window and its cursor, the other window staying live,
// and the keys of its own table.
#include <string>
#include <vector>

#include "tests/twowin/twowin_fixture.h"

namespace {

TEST_F(TwoWinTest, EnteredFromCom2TypingGoesToCom2AndAltXReturnsOnCom2) {
  StartTwoWindows(2);
  EXPECT_EQ(tm.CursorRow(), kCom2Top);
  EXPECT_EQ(tm.CursorColumn(), 0);

  TypeText("ab");
  EXPECT_EQ(Sent(1), "ab");
  EXPECT_EQ(Sent(0), "");

  Press(key::kAltX);
  // The full-screen terminal is back, cleared, without the banner, on COM2.
  EXPECT_EQ(CountOnScreen("Zovur Ver."), 0);
  EXPECT_EQ(FirstRowWith("COM2:"), 24);
  EXPECT_EQ(tm.Row(24).find("COM2:"), 62u);
  EXPECT_EQ(tm.RowTrimmed(0), "");
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.CursorColumn(), 0);
  TypeText("c");
  EXPECT_EQ(Sent(1), "abc");
  EXPECT_EQ(Sent(0), "");
}

TEST_F(TwoWinTest, AltXReturnsOnThePortOfTheWindowCurrentAtThatMoment) {
  StartTwoWindows(1);
  Press(key::kTab);
  Press(key::kAltX);
  EXPECT_EQ(tm.Row(24).find("COM2:"), 62u);
  TypeText("z");
  EXPECT_EQ(Sent(1), "z");
  EXPECT_EQ(Sent(0), "");
}

TEST_F(TwoWinTest, LayoutHasTwelveAndElevenRowsWithStatusLinesFromColumnZero) {
  StartTwoWindows(1);
  EXPECT_EQ(tm.Row(kCom1Status).find("COM1:"), 0u);
  EXPECT_EQ(tm.Row(kCom2Status).find("COM2:"), 0u);
  EXPECT_TRUE(AttrsAre(kCom1Status, 0, 5, 0x6E));
  EXPECT_TRUE(AttrsAre(kCom2Status, 0, 5, 0x6E));
  EXPECT_EQ(CountOnScreen("ALT_1/2:COM1/2"), 0) << "entry clears the whole screen";
  EXPECT_EQ(tm.CursorRow(), kCom1Top);

  // Fill each window with numbered lines, one more than it holds.
  std::string com1;
  for (int i = 1; i <= 13; ++i) com1 += "one" + std::to_string(i) + "\r\n";
  FromPeer(0, com1);
  std::string com2;
  for (int i = 1; i <= 12; ++i) com2 += "two" + std::to_string(i) + "\r\n";
  FromPeer(1, com2);

  // COM1: rows 0-11 hold lines 3..13 and the empty row under them.
  EXPECT_EQ(tm.RowTrimmed(0), "one3");
  EXPECT_EQ(tm.RowTrimmed(10), "one13");
  EXPECT_EQ(tm.RowTrimmed(11), "");
  // COM2: rows 13-23 hold lines 3..12 and the empty row under them.
  EXPECT_EQ(tm.RowTrimmed(13), "two3");
  EXPECT_EQ(tm.RowTrimmed(22), "two12");
  EXPECT_EQ(tm.RowTrimmed(23), "");
  // Neither window scrolled over a status line.
  EXPECT_EQ(tm.Row(kCom1Status).find("COM1:"), 0u);
  EXPECT_EQ(tm.Row(kCom2Status).find("COM2:"), 0u);
  // Typing still goes to COM1, whose cursor is on its last row.
  EXPECT_EQ(tm.CursorRow(), 11);
}

TEST_F(TwoWinTest, EntryFromLineModeClearsInTheTerminalAttributeAndLeavesLineModeOff) {
  StartTerminal();
  Press(key::kAltL);  // the full screen is now typing in line mode colours
  Press(key::kCtrlF2);
  EXPECT_TRUE(AttrsAre(5, 0, 80, 0x07));
  EXPECT_TRUE(AttrsAre(kCom2Top + 2, 0, 80, 0x07));
  TypeText("n");
  EXPECT_EQ(Sent(0), "n") << "two-window mode starts in normal mode";
  EXPECT_TRUE(AttrsAre(0, 0, 1, 0x07));
}

TEST_F(TwoWinTest, TabTypeTabKeepsEachWindowsCursor) {
  StartTwoWindows(1);
  FromPeer(0, "abc");
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.CursorColumn(), 3);

  Press(key::kTab);
  EXPECT_EQ(Sent(0), "") << "TAB is not sent";
  EXPECT_EQ(tm.CursorRow(), kCom2Top);
  EXPECT_EQ(tm.CursorColumn(), 0);
  TypeText("x");
  EXPECT_EQ(Sent(1), "x");
  FromPeer(1, "hello\r\nw");
  EXPECT_EQ(tm.CursorRow(), kCom2Top + 1);
  EXPECT_EQ(tm.CursorColumn(), 1);

  Press(key::kTab);
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.CursorColumn(), 3);
  FromPeer(0, "d");
  EXPECT_EQ(tm.RowTrimmed(0), "abcd");

  Press(key::kTab);
  EXPECT_EQ(tm.CursorRow(), kCom2Top + 1);
  EXPECT_EQ(tm.CursorColumn(), 1);
  EXPECT_EQ(Sent(1), "x");
}

TEST_F(TwoWinTest, BytesForTheOtherWindowAppearThereAndTheCursorStays) {
  StartTwoWindows(1);
  FromPeer(0, "top");
  FromPeer(1, "from two\r\nsecond");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top), "from two");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top + 1), "second");
  EXPECT_EQ(tm.RowTrimmed(0), "top");
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.CursorColumn(), 3);

  // The other window's own cursor went on where its bytes ended.
  Press(key::kTab);
  EXPECT_EQ(tm.CursorRow(), kCom2Top + 1);
  EXPECT_EQ(tm.CursorColumn(), 6);
}

struct PortKeyCase {
  const char* name;
  int fromPort;      // window current when the key is pressed
  uint16_t key;
  int portAfter;     // port that typing reaches afterwards
};

class PortKeyTest : public TwoWinTest, public ::testing::WithParamInterface<PortKeyCase> {};

TEST_P(PortKeyTest, Alt1AndAlt2SwitchOnlyToTheOtherWindow) {
  const PortKeyCase& c = GetParam();
  StartTwoWindows(c.fromPort);
  Press(c.key);
  TypeText("k");
  EXPECT_EQ(Sent(c.portAfter - 1), "k");
  EXPECT_EQ(Sent(2 - c.portAfter), "");
  EXPECT_EQ(tm.CursorRow(), c.portAfter == 1 ? kCom1Top : kCom2Top);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PortKeyTest,
    ::testing::Values(PortKeyCase{"Alt1InCom1", 1, key::kAlt1, 1},
                      PortKeyCase{"Alt2InCom1", 1, key::kAlt2, 2},
                      PortKeyCase{"Alt1InCom2", 2, key::kAlt1, 1},
                      PortKeyCase{"Alt2InCom2", 2, key::kAlt2, 2}),
    [](const ::testing::TestParamInfo<PortKeyCase>& param) { return param.param.name; });

TEST_F(TwoWinTest, Alt1InTheCom2WindowSwitchesATurnLater) {
  StartTwoWindows(2);
  // Both keys wait in the BIOS buffer; the TAB that ALT_1 pushes goes behind
  // the 'q', so the 'q' still reaches COM2.
  tm.Type(key::kAlt1);
  tm.Type('q');
  tm.RunUntilIdle();
  EXPECT_EQ(Sent(1), "q");
  TypeText("r");
  EXPECT_EQ(Sent(0), "r");
  EXPECT_EQ(Sent(1), "q");
}

struct CommandCase {
  const char* name;
  uint16_t key;
  std::string sent;
};

class CommandKeyTest : public TwoWinTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandKeyTest, SendsItsCommandToTheCurrentWindowsPort) {
  const CommandCase& c = GetParam();
  StartTwoWindows(2);
  Press(c.key);
  EXPECT_EQ(Sent(1), c.sent);
  EXPECT_EQ(Sent(0), "");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top), "") << "nothing is echoed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CommandKeyTest,
    ::testing::Values(CommandCase{"DirA", key::kAltA, "dir a:\r"},
                      CommandCase{"DirB", key::kAltB, "dir b:\r"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return param.param.name; });

// The bytes a port sent, each with the machine's clock when it left.
struct TimedBytes {
  std::string bytes;
  std::vector<int64_t> at_ms;
};

class ClockCommandTest : public TwoWinTest {
 protected:
  void Record(int port) {
    Host& host = tm.machine().HostSide();
    tm.Peer(port).OnByte([this, &host](uint8_t byte, ScriptedPeer& peer) {
      timed.bytes += static_cast<char>(byte);
      timed.at_ms.push_back(host.NowMs());
      // The controller prompts as soon as it has the command.
      if (byte == '\r' && timed.bytes.find('\r') == timed.bytes.size() - 1) {
        peer.Send("Enter new value:");
      }
    });
  }
  TimedBytes timed;
};

TEST_F(ClockCommandTest, AltDSendsDateThenPausesThenTheDateInItsOwnForm) {
  StartTwoWindows(1);
  Record(0);
  Press(key::kAltD);
  ASSERT_EQ(timed.bytes, "date\r04-14-2000\r");
  EXPECT_GE(timed.at_ms[5] - timed.at_ms[4], 100) << "the 100 ms pause after \"date\\r\"";
  EXPECT_EQ(timed.at_ms[4], timed.at_ms[0]);
  EXPECT_EQ(timed.at_ms.back(), timed.at_ms[5]);
  EXPECT_EQ(Sent(1), "");
  // The prompt that arrived during the pause is shown afterwards.
  EXPECT_EQ(tm.RowTrimmed(0), "Enter new value:");
  tm.AdvanceMs(1000);
  tm.RunUntilIdle();
  EXPECT_EQ(timed.bytes, "date\r04-14-2000\r") << "nothing else follows";
}

TEST_F(ClockCommandTest, AltTSendsTimeThenPausesThenTheTime) {
  StartTwoWindows(2);
  Record(1);
  Press(key::kAltT);
  ASSERT_EQ(timed.bytes.size(), 14u) << timed.bytes;
  EXPECT_EQ(timed.bytes.substr(0, 8), "time\r09:");
  EXPECT_EQ(timed.bytes[10], ':');
  EXPECT_EQ(timed.bytes.back(), '\r');
  EXPECT_GE(timed.at_ms[5] - timed.at_ms[4], 100);
  EXPECT_EQ(tm.RowTrimmed(kCom2Top), "Enter new value:");
  EXPECT_EQ(Sent(0), "");
}

TEST_F(TwoWinTest, OnlyOneWindowIsInLineModeAndItsInputWaitsWhileNotCurrent) {
  StartTwoWindows(1);
  Press(key::kAltL);
  EXPECT_GE(FirstRowWith("Change To Line Mode", 0, 11), 0);
  TypeText("ab");
  EXPECT_EQ(Sent(0), "") << "a line goes out only at CR";

  Press(key::kTab);
  Press(key::kAltL);  // COM1 is in line mode: nothing at all
  EXPECT_EQ(FirstRowWith("Change To Line Mode", kCom2Top, kCom2Bottom), -1);
  TypeText("k");
  EXPECT_EQ(Sent(1), "k") << "the COM2 window stays in normal mode";

  FromPeer(0, "ok\rmore");
  EXPECT_EQ(CountOnScreen("ok"), 0) << "COM1's input waits while its window is not current";
  FromPeer(1, "seen");
  EXPECT_GE(FirstRowWith("seen", kCom2Top, kCom2Bottom), 0);

  Press(key::kTab);
  // Back in the COM1 window: the reply up to its CR, then a fresh prompt,
  // then the rest in the next turns.
  EXPECT_GE(FirstRowWith("ok", 0, 11), 0);
  EXPECT_GE(FirstRowWith("more", 0, 11), 0);
  EXPECT_GE(CountOnScreen("PC>"), 2);
  EXPECT_EQ(Sent(0), "");
  Press('\r');
  EXPECT_EQ(Sent(0), "ab\r");
}

TEST_F(TwoWinTest, LineModeCanMoveToTheOtherWindowOnceSwitchedOff) {
  StartTwoWindows(1);
  Press(key::kAltL);
  Press(key::kAltL);
  EXPECT_GE(FirstRowWith("Back To Normal Mode", 0, 11), 0);
  Press(key::kTab);
  Press(key::kAltL);
  EXPECT_GE(FirstRowWith("Change To Line Mode", kCom2Top, kCom2Bottom), 0);
  TypeText("x\r");
  EXPECT_EQ(Sent(1), "x\r");
  EXPECT_EQ(Sent(0), "");
}

TEST_F(TwoWinTest, ExclamationFromTheOtherPortNeverStartsADownload) {
  StartTwoWindows(1);
  Press(key::kF9);  // types "load\r" into COM1 and arms the download
  EXPECT_EQ(Sent(0), "load\r");
  FromPeer(1, "!");
  EXPECT_EQ(CountOnScreen("Input filename:"), 0);
  EXPECT_EQ(CountOnScreen("Load file:"), 0);
  EXPECT_GE(FirstRowWith("!", kCom2Top, kCom2Bottom), 0);

  // From the current window's own port it does.
  FromPeer(0, "!");
  EXPECT_GE(CountOnScreen("Input filename:") + CountOnScreen("Load file:"), 1);
}

TEST_F(TwoWinTest, KeysWithoutARowHaveNoEffect) {
  StartTwoWindows(1);
  FromPeer(0, "text");
  const std::string before = tm.Screen();
  const int row = tm.CursorRow();
  const int column = tm.CursorColumn();
  for (uint16_t k : {key::kF1, key::kAltF2, key::kAltF9, key::kCtrlF2, key::kCtrlF4, key::kF3,
                     key::kGreyUp, key::kF11}) {
    Press(k);
    EXPECT_EQ(tm.Screen(), before) << "key 0x" << std::hex << k;
    EXPECT_EQ(tm.CursorRow(), row);
    EXPECT_EQ(tm.CursorColumn(), column);
  }
  EXPECT_EQ(Sent(0), "");
  EXPECT_EQ(Sent(1), "");
  // Still two-window mode: the bytes of COM2 go to its window.
  FromPeer(1, "alive");
  EXPECT_GE(FirstRowWith("alive", kCom2Top, kCom2Bottom), 0);
}

TEST_F(TwoWinTest, PlainControlCharactersAreSentToTheCurrentPort) {
  StartTwoWindows(2);
  for (uint16_t k : {key::kEsc, key::kBs, key::kCr}) Press(k);
  EXPECT_EQ(Sent(1), "\x1b\b\r");
}

TEST_F(TwoWinTest, CtrlF12MakesCrStartANewLineInBothWindows) {
  StartTwoWindows(1);
  Press(key::kCtrlF12);
  FromPeer(0, "a\rb");
  FromPeer(1, "c\rd");
  EXPECT_EQ(tm.RowTrimmed(0), "a");
  EXPECT_EQ(tm.RowTrimmed(1), "b");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top), "c");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top + 1), "d");
}

TEST_F(TwoWinTest, AltCEditsTheCurrentWindowsStatusLine) {
  StartTwoWindows(2);
  FromPeer(1, "xy");
  Press(key::kAltC);
  // The baud field (columns 5-11) of COM2's line is under edit.
  EXPECT_TRUE(AttrsAre(kCom2Status, 5, 6, 0x76));
  EXPECT_TRUE(AttrsAre(kCom1Status, 5, 6, 0x2F));
  Press(key::kEsc);
  EXPECT_TRUE(AttrsAre(kCom2Status, 5, 6, 0x2F));
  EXPECT_EQ(tm.CursorRow(), kCom2Top);
  EXPECT_EQ(tm.CursorColumn(), 2);
  TypeText("t");
  EXPECT_EQ(Sent(1), "t");
}

}  // namespace
