// The full-screen terminal from start-up to ALT_X, run as the real program
// on the test machine against a scripted controller.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard_buffer.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/serial_hw.h"
#include "platform/uart.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/settings_file.h"
#include "tests/spine/spine_fixture.h"

namespace {

// Rows joins the screen rows with '|' and drops trailing blanks, so four banner rows have three
// separators.
constexpr const char* kBannerRows =
    "****************************************|"
    "****  Zovur Ver. 1.01.2 04/14/2000  ****|"
    "***        Press F1 for help.        ***|"
    "****************************************";

TEST_F(SpineTest, StartsWithBannerAndOpensCom1WithoutASettingsFile) {
  StartTerminal();
  EXPECT_EQ(Rows(0, 3), kBannerRows);
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_FALSE(PortIsOpen(2));
  EXPECT_EQ(ActivePort, 0);
  // The hint text is 45 characters and a blank; the status line starts further right, at column
  // 62.
  EXPECT_EQ(tm.Row(24).substr(0, 46), "ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit ");
  EXPECT_EQ(tm.Row(24).substr(62, 5), "COM1:") << "status line drawn by the port selection";
  EXPECT_EQ(tm.AttrAt(62, 24), 0x6E);
  EXPECT_EQ(tm.AttrAt(0, 10), NormalAttr) << "terminal window cleared in the normal attribute";
  EXPECT_EQ(tm.Peer(0).Framing().Baud(), 57600u);
}

// Start-up selects COM1 by pushing an ALT_1 behind the keys already waiting. So ALT_2 opens COM2
// first, 'x' goes there, and the pushed key then switches back to COM1, where 'y' ends up.
TEST_F(SpineTest, KeysTypedBeforeStartUpComeBeforeThePushedAlt1) {
  tm.Type(key::kAlt2);
  tm.TypeText("x");
  StartTerminal();
  EXPECT_EQ(Sent(1), "x") << "ALT_2 and 'x' handled before the start-up ALT_1";
  EXPECT_EQ(ActivePort, 0);
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_TRUE(PortIsOpen(2)) << "switching ports does not close the other";
  Press('y');
  EXPECT_EQ(Sent(0), "y");
}

TEST_F(SpineTest, Alt1OnTheActivePortReopensItWithItsSettings) {
  StartTerminal();
  // These fields are indexes into lists and not the values themselves: data bits index 2 means 7
  // bits, parity index 2 means even. Changing them does not touch the line until the port is
  // opened again, which is why ALT_1 must not be skipped for the port already active.
  PortSettings.BaudIndex[0] = 4;  // 9600
  PortSettings.ParityIndex[0] = 2;
  PortSettings.DataBitsIndex[0] = 2;
  Press(key::kAlt1);
  EXPECT_TRUE(PortIsOpen(1));
  const LineFraming& framing = tm.Peer(0).Framing();
  EXPECT_EQ(framing.Baud(), 9600u);
  EXPECT_EQ(framing.parity, Parity::kEven);
  EXPECT_EQ(framing.data_bits, 7);
  Press('a');
  EXPECT_EQ(Sent(0), "a");
}

TEST_F(SpineTest, PlainKeysAreSentAndNothingIsEchoed) {
  StartTerminal();
  const std::string screen = tm.Screen();
  // A key with a character in its low byte is sent as that byte, whatever its scan code. Ctrl-C is
  // 0x2E03 and shares its scan code with ALT_C, 0x2E00, yet it has to go out as 0x03 and not open
  // the setup.
  const std::vector<uint16_t> plain = {key::kEsc, key::kTab, key::kBs, key::kCr, 'a', 'Z',
                                       0x1C0D /* keypad Enter */, 0x2E03 /* Ctrl-C */, 0x00E9};
  for (uint16_t k : plain) Press(k);
  EXPECT_EQ(Sent(0), std::string("\x1b\t\b\raZ\r\x03\xe9"));
  EXPECT_EQ(tm.Screen(), screen) << "the controller echoes, not the terminal";
}

TEST_F(SpineTest, KeysOutsideTheTableAboveCharacterCodesAreDiscarded) {
  StartTerminal();
  const std::string screen = tm.Screen();
  // ALT_F12 is in the key table, but outside line mode it has no effect, so it belongs with the
  // keys that leave screen and line alone.
  const uint16_t discarded[] = {key::kGreyUp, key::kGreyDown, key::kGreyLeft, key::kGreyRight,
                                key::kGreyPgUp, key::kGreyPgDn, key::kUp, key::kF3, key::kF4,
                                key::kF7, key::kF10, key::kF11, key::kF12, key::kAltF12,
                                0x8500 /* F11 */, 0x5400 /* Shift-F1 */};
  for (uint16_t k : discarded) Press(k);
  EXPECT_EQ(Sent(0), "");
  EXPECT_EQ(tm.Screen(), screen);
  EXPECT_TRUE(PortIsOpen(1));
}

TEST_F(SpineTest, ReceivedBytesAreShownWithControlHandling) {
  StartTerminal();
  // On row 5 the backspace removes 'c' and 'd' takes its place, giving "abd"; the bell uses no
  // cell. On row 6 a lone CR goes back to column 0, so "LINE" overwrites "line" and " two" stays.
  // On row 7 two backspaces erase "12" and leave the cursor at column 0.
  FromPeer(0, "\x0c\r\nabc\bd\a\r\nline two\rLINE\n\r12\b\b");
  // Row 4 is the blank after the banner; the form feed shows as a glyph.
  EXPECT_EQ(tm.CharAt(0, 4), 0x0C);
  EXPECT_EQ(Rows(5, 7), "abd|LINE two|");
  EXPECT_EQ(tm.CursorRow(), 7);
  EXPECT_EQ(tm.CursorColumn(), 0);
  EXPECT_EQ(Sent(0), "");
}

TEST_F(SpineTest, OutputFillingTheWindowScrollsAboveTheKeyHintRow) {
  StartTerminal();
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\n\r";
  FromPeer(0, lines);
  EXPECT_EQ(tm.RowTrimmed(22), "line 39");
  EXPECT_EQ(tm.RowTrimmed(23), "");
  EXPECT_EQ(tm.Row(24).substr(0, 14), "ALT_1/2:COM1/2");
  EXPECT_EQ(tm.CursorRow(), 23);
}

TEST_F(SpineTest, AFloodOfShortLinesLosesNoByte) {
  // The peer has every byte ready at once, as a pty or socket flooding
  // faster than any baud rate; each short line costs the program a scroll.
  // Every row that scrolls off the top is kept, so any lost byte shows.
  std::vector<std::string> shown;
  // Each row has 160 bytes of video memory, character and attribute in turn, hence c * 2. The rows
  // are copied before they are overwritten, and the test against `bottom` keeps a large count from
  // reading past the scrolled area.
  tm.machine().WatchScrolls([&](const uint8_t* video, int count, int top, int, int bottom, int) {
    for (int r = top; r < top + count && r <= bottom; ++r) {
      std::string row;
      for (int c = 0; c < 80; ++c) row += static_cast<char>(video[r * 160 + c * 2]);
      // A blank row gives npos + 1 = 0 and is kept as an empty string, so blank rows count as
      // well.
      shown.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
  });
  StartTerminal();
  shown.clear();  // the banner's rows
  std::string lines;
  char line[16];
  // 2400 lines of 9 bytes are 21600 bytes, several times what the receive ring holds, so the line
  // has to be held back again and again.
  constexpr int kLines = 2400;
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "L%06d\r\n", i);
    lines += line;
  }
  FromPeer(0, lines);
  // Adds the lines that never scrolled off. Row 23 is left out because it holds only the cursor
  // after the last line feed.
  for (int row = 0; row <= 22; ++row) shown.push_back(tm.RowTrimmed(row));
  ASSERT_GE(shown.size(), static_cast<size_t>(kLines)) << tm.Screen();
  // Counted from the end, since rows from before the flood may have scrolled off ahead of the
  // first line. The size check above keeps this subtraction from wrapping below zero.
  const size_t first = shown.size() - kLines;
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "L%06d", i);
    if (shown[first + static_cast<size_t>(i)] != line) {
      ADD_FAILURE() << "line " << i << " reads \"" << shown[first + static_cast<size_t>(i)] << "\"\n" << tm.Screen();
      // One lost byte can shift all the lines after it, so only the first difference is reported.
      break;
    }
  }
}

TEST_F(SpineTest, CtrlF12MakesEveryReceivedCrStartANewLine) {
  StartTerminal();
  FromPeer(0, "ab\rcd\r\n");
  // With the option off, CR only returns to column 0 and "cd" overwrites "ab" on row 4. With it
  // on, the same bytes take two rows, 5 and 6, and leave the cursor on row 7.
  EXPECT_EQ(Rows(4, 5), "cd|");
  Press(key::kCtrlF12);
  EXPECT_EQ(CrAddsLf, 1);
  FromPeer(0, "ab\rcd\r");
  EXPECT_EQ(Rows(5, 7), "ab|cd|");
  Press(key::kCtrlF12);
  EXPECT_EQ(CrAddsLf, 0);
}

TEST_F(SpineTest, ClockCommandsSendThePcDateAndTime) {
  StartTerminal();
  Press(key::kAltD);
  EXPECT_EQ(Sent(0), "date 04/14/2000\r");
  tm.Peer(0).ClearSent();
  Press(key::kAltT);
  EXPECT_EQ(Sent(0), "time 09:05:07\r");
  tm.Peer(0).ClearSent();

  std::tm late{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December. The clock is moved while the
  // program runs, so a date read once at start-up would fail below.
  late.tm_year = 1999 - 1900;
  late.tm_mon = 11;
  late.tm_mday = 31;
  late.tm_hour = 23;
  late.tm_min = 59;
  late.tm_sec = 58;
  tm.SetLocalTime(late);
  Press(key::kAltD);
  Press(key::kAltT);
  EXPECT_EQ(Sent(0), "date 12/31/1999\rtime 23:59:58\r");
  // Rows 4 to 23 are 20 empty rows, which Rows joins with 19 separators.
  EXPECT_EQ(Rows(4, 23), std::string(19, '|')) << "nothing echoed";
}

TEST_F(SpineTest, QueuedTextReachesTheBiosBufferAtOnceAndIsSentOneKeyPerTurn) {
  StartTerminal();
  // The keys still waiting in the BIOS buffer as each byte leaves.
  std::vector<int> waiting;
  tm.Peer(0).OnByte([this, &waiting](uint8_t, ScriptedPeer&) {
    waiting.push_back(tm.machine().Keyboard().Count());
  });
  Press(key::kF9);  // types "load\r"
  EXPECT_EQ(Sent(0), "load\r");
  // When 'l' leaves, the other four characters are already in the BIOS buffer. Had the text been
  // fed in one key at a time, each count would be 0.
  EXPECT_EQ(waiting, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(AutoLoadArmed, 1);
  EXPECT_EQ(TypeAheadPending(), 0);
}

TEST_F(SpineTest, ExclamationMarkPushesAltEOnlyWhileArmed) {
  StartTerminal();
  FromPeer(0, "hello!\n\r");
  EXPECT_EQ(CountOnScreen("Back to Terminal mode"), 0);
  // A controller that answers every block (260 bytes) with ACK.
  int received = 0;
  tm.Peer(0).OnByte([&received](uint8_t, ScriptedPeer& peer) {
    if (++received % 260 == 0) peer.Send(std::string(1, '\x06'));
  });
  std::strcpy(AutoFile, "none.bin");
  // Armed by hand instead of with F9, so no "load" goes out and `received` counts nothing but the
  // download's bytes.
  AutoLoadArmed = 1;
  FromPeer(0, "!");
  EXPECT_EQ(AutoLoadArmed, 0) << "the download took the arming";
  EXPECT_EQ(received, 260) << "one download: one empty block for the missing file";
  FromPeer(0, "!");
  // Still the one message from the first '!': the download clears the arming, so a later '!' in
  // the controller's output cannot start another.
  EXPECT_EQ(CountOnScreen("Back to Terminal mode"), 1) << "disarmed: only shown";
  EXPECT_EQ(received, 260);
}

TEST_F(SpineTest, TypeAheadRefusesATextThatDoesNotFitWhole) {
  StartTerminal();
  // The queue takes 127 characters. After these 125, the five of "load\r" do not fit and leave the
  // count unchanged, while "12" fills it exactly.
  EXPECT_TRUE(QueueText(std::string(125, 'a').c_str()));
  EXPECT_FALSE(QueueText("load\r")) << "two places left: the line is refused, not cut";
  EXPECT_EQ(TypeAheadPending(), 125);
  EXPECT_TRUE(QueueText("12"));
  EXPECT_EQ(TypeAheadPending(), 127);
  EXPECT_FALSE(QueueText("x"));
  EXPECT_TRUE(OnScreen("Type-ahead full: command not sent"));
  Press(key::kF3);  // wakes the loop; F3 itself is discarded
  // Emptying the queue takes more than one run of the loop. The limit makes a queue that stalls
  // fail the comparison below instead of hanging the test.
  for (int i = 0; i < 200 && TypeAheadPending() != 0; ++i) tm.RunUntilIdle();
  EXPECT_EQ(Sent(0), std::string(125, 'a') + "12") << "queued texts arrive whole, in order";
}

TEST(SpineNoPortTest, PlainKeysWithNoPortOpenAreDropped) {
  TestMachineOptions options;
  // Has to be set before the machine is built, so this test starts the program itself instead of
  // through the fixture.
  options.config.com_present[0] = false;
  TestMachine machine(options);
  machine.Start([] { return ZovurMain(); });
  ASSERT_TRUE(machine.RunUntilIdle());
  EXPECT_FALSE(PortIsOpen(1));
  EXPECT_EQ(machine.RowTrimmed(24).size(), 45u) << "key hints only, no status line";
  // COM2 exists but is not open. With no port active, typed keys and the ALT_D text have to be
  // dropped and not end up in the other UART.
  const UartRegisters com2 = machine.machine().Com(1).Snapshot();
  machine.TypeText("abc");
  machine.Type(key::kAltD);
  ASSERT_TRUE(machine.RunUntilIdle());
  EXPECT_EQ(machine.Peer(1).SentText(), "");
  EXPECT_EQ(machine.machine().Com(1).Snapshot(), com2);
  // A start without COM1 is no dead end: ALT_2 opens COM2, and the next key goes out there.
  machine.Type(key::kAlt2);
  machine.TypeText("d");
  ASSERT_TRUE(machine.RunUntilIdle());
  EXPECT_EQ(machine.Peer(1).SentText(), "d");
  machine.Type(key::kAltX);
  EXPECT_EQ(machine.RunUntilExit(), 0);
}

TEST_F(SpineTest, AltXClosesThePortsAndLeavesTheMachineAsFound) {
  // Taken before the program starts, because opening a port replaces its vector and changes the
  // mask and the registers.
  const FarPtr vectors[2] = {GetVector(0x0C), GetVector(0x0B)};
  const uint8_t mask = InPort(kPicMask);
  const UartRegisters before[2] = {tm.machine().Com(0).Snapshot(), tm.machine().Com(1).Snapshot()};
  StartTerminal();
  // Opens COM2 and returns to COM1, so that the exit has two handlers to remove, one of them on a
  // port that is not active.
  Press(key::kAlt2);
  Press(key::kAlt1);
  ASSERT_TRUE(PortIsOpen(1));
  ASSERT_TRUE(PortIsOpen(2));
  FromPeer(0, "some output\n\r");
  tm.Type(key::kAltX);
  EXPECT_EQ(tm.RunUntilExit(), 0);
  EXPECT_FALSE(PortIsOpen(1));
  EXPECT_FALSE(PortIsOpen(2)) << "no handler may stay installed";
  EXPECT_EQ(GetVector(0x0C), vectors[0]);
  EXPECT_EQ(GetVector(0x0B), vectors[1]);
  // Closing a port leaves its IRQ masked, so exact equality also means that both were masked
  // before the start.
  EXPECT_EQ(InPort(kPicMask), mask);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const UartRegisters after = tm.machine().Com(i).Snapshot();
    // Compares the divisor, the line control and the interrupt enable; the other registers are not
    // checked here.
    EXPECT_EQ(after.divisor, before[i].divisor);
    EXPECT_EQ(after.lcr, before[i].lcr);
    EXPECT_EQ(after.ier, before[i].ier);
  }
  // The output sent above gives the exit something to erase: it has to leave a blank screen with
  // the cursor in the top left corner.
  EXPECT_EQ(tm.Screen().find_first_not_of(" \n"), std::string::npos) << tm.Screen();
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.CursorColumn(), 0);
}

}  // namespace
