// Text windows on the virtual PC's video memory, called straight from the
// test thread: wrap, scroll, control characters, the save slot and the
// screen set-up, checked as the text a user would see.
#include <gtest/gtest.h>

#include <string>

#include "platform/serial_hw.h"
#include "platform/text_screen.h"
#include "screen/text_window.h"
#include "tests/support/test_machine.h"

namespace {

// Each test gets its own TestMachine, drives the window functions directly and compares video
// memory, attributes and two cursors with literal values. WinGetCursor() packs the position inside
// the window, row in the high byte and column in the low one, while Cursor() gives the hardware
// cursor in screen coordinates, so the two differ by the window's top left corner. SmallWindow()
// fills with '.', which lets SmallRows() show whether a blank came from the code under test. The
// window, the attribute and CrAddsLf are state outside the fixture, so a test that sets CrAddsLf
// also puts it back to 0.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SelectVideoSegment();
    SetTextAttr(0x07);
  }

  // A small window in the middle of the screen, cleared to '.' so that
  // writes and blanks can be told apart.
  void SmallWindow() {
    // The corners are inclusive screen coordinates: left, top, right, bottom.
    SetWindow(10, 5, 19, 7);  // 10 columns, 3 rows
    ClearWindow('.');
  }
  // The rows of the small window as text.
  std::string SmallRows() const {
    std::string text;
    for (int row = 5; row <= 7; ++row) {
      if (!text.empty()) text += '|';
      text += tm.Row(row).substr(10, 10);
    }
    return text;
  }
  std::pair<int, int> Cursor() const { return {tm.CursorColumn(), tm.CursorRow()}; }

  TestMachine tm;
};

TEST_F(WindowTest, LastCellOfARowWrapsAtOnce) {
  SetWindow(0, 0, 79, 23);
  ClearWindow(' ');
  // Letters repeat every 26 cells, so columns 76 to 79 hold 'y', 'z', 'a', 'b' (76 % 26 is 24).
  for (int i = 0; i < 80; ++i) WinPutChar('a' + i % 26);
  EXPECT_EQ(WinGetCursor(), 0x0100) << "column 0 of row 1 right after the 80th character";
  EXPECT_EQ(Cursor(), std::make_pair(0, 1));
  EXPECT_EQ(tm.Row(0).substr(76), "yzab");
  EXPECT_EQ(tm.RowTrimmed(1), "");
}

TEST_F(WindowTest, LastCellOfTheBottomRowScrollsAtOnce) {
  SmallWindow();
  WinGotoXY(0, 2);
  WinPutString("0123456789");
  // The digits were written on the bottom row and then moved up by the scroll; the new row holds
  // spaces, not the '.' of the fill.
  EXPECT_EQ(SmallRows(), "..........|0123456789|          ")
      << "scrolled by one, new bottom row blank in the current attribute";
  EXPECT_EQ(WinGetCursor(), 0x0200);
  // writePos is a byte offset into video memory, with 160 bytes to a row and 2 to a cell. Window
  // cell (0, 2) is screen cell (10, 7), which gives 1140.
  EXPECT_EQ(CurrentWindow().writePos, 7 * 160 + 10 * 2);
  // Outside the window nothing moved.
  EXPECT_EQ(tm.CharAt(9, 7), ' ');
  EXPECT_EQ(tm.CharAt(20, 7), ' ');
}

TEST_F(WindowTest, LineFeedOnTheBottomRowScrollsAndKeepsTheColumn) {
  SmallWindow();
  WinGotoXY(0, 2);
  WinPutString("abc");
  WinPutChar('\n');
  EXPECT_EQ(SmallRows(), "..........|abc.......|          ");
  EXPECT_EQ(WinGetCursor(), 0x0203);
  // The next character shows that the kept column is really used for writing: 'd' lands in column
  // 3, not at the left edge.
  WinPutChar('d');
  EXPECT_EQ(SmallRows(), "..........|abc.......|   d      ");
}

TEST_F(WindowTest, BackspaceBlanksTheCellItStepsOnto) {
  SmallWindow();
  WinPutChar('\b');
  EXPECT_EQ(WinGetCursor(), 0x0000) << "at column 0 nothing changes";
  EXPECT_EQ(SmallRows(), "..........|..........|..........");
  // After "xy" the cursor is in column 2; the backspace moves it to column 1 and replaces the 'y'
  // with a space.
  WinPutString("xy\b");
  EXPECT_EQ(SmallRows(), "x ........|..........|..........");
  EXPECT_EQ(WinGetCursor(), 0x0001);
  EXPECT_EQ(Cursor(), std::make_pair(11, 5));
}

TEST_F(WindowTest, BellWritesNothingAndOtherControlsAreGlyphs) {
  SmallWindow();
  WinPutChar('\a');
  EXPECT_EQ(WinGetCursor(), 0x0000);
  WinPutChar('\t');
  WinPutChar('\v');
  WinPutChar('\f');
  WinPutChar(static_cast<int16_t>(0xFF80));  // a byte from 0x80 up, sign-extended
  // Codes 9, 11 and 12 are stored as they are, and of the sign-extended value only the low byte
  // 0x80 is. Four cells are used, so the bell took none.
  EXPECT_EQ(tm.CharAt(10, 5), 9);
  EXPECT_EQ(tm.CharAt(11, 5), 11);
  EXPECT_EQ(tm.CharAt(12, 5), 12);
  EXPECT_EQ(tm.CharAt(13, 5), 0x80);
  EXPECT_EQ(WinGetCursor(), 0x0004);
}

TEST_F(WindowTest, CarriageReturnAddsALineFeedOnlyThroughWinPutChar) {
  struct Case {
    const char* name;
    bool through_string;
    int start_row;
    uint16_t cursor;
    const char* rows;
  };
  // Both bottom row cases end with the cursor at 0x0200, so only the rows tell them apart: with
  // the line feed "ab" scrolls up to the middle row, without it "ab" stays at the bottom.
  const Case cases[] = {
      {"WinPutChar, middle row", false, 1, 0x0200, "..........|ab........|.........."},
      {"WinPutChar, bottom row scrolls", false, 2, 0x0200, "..........|ab........|          "},
      {"WinPutString stays on its row", true, 1, 0x0100, "..........|ab........|.........."},
      {"WinPutString, bottom row", true, 2, 0x0200, "..........|..........|ab........"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallWindow();
    WinGotoXY(0, static_cast<int16_t>(c.start_row));
    WinPutString("ab");
    // Set only after "ab" is written, so the carriage return below is the one output made with the
    // flag on.
    CrAddsLf = 1;
    if (c.through_string) {
      WinPutString("\r");
    } else {
      WinPutChar('\r');
    }
    CrAddsLf = 0;
    EXPECT_EQ(WinGetCursor(), c.cursor);
    EXPECT_EQ(SmallRows(), c.rows);
  }
}

TEST_F(WindowTest, ABurstOfBytesEndsAsByteByByteOutput) {
  // The bursts mix wraps, scrolls and control characters. In the second, 13 digits wrap to column
  // 3 of row 1, two backspaces lead to column 1, the first line feed reaches the bottom row and
  // the next three scroll before 'x' is written.
  const std::string bursts[] = {"abc\r\ndef", "0123456789012\b\b\a\n\n\n\nx", "line\rLI\r\r\n",
                                "\n\n\n\n\n", "wrap me around the corner\r"};
  for (const std::string& burst : bursts) {
    for (int16_t crAddsLf : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << burst << " CrAddsLf=" << crAddsLf);
      CrAddsLf = crAddsLf;
      SmallWindow();
      // The byte-by-byte result is the reference that WinPutBytes has to match in cells and in
      // both cursors.
      for (char c : burst) WinPutChar(static_cast<uint8_t>(c));
      const std::string rows = SmallRows();
      const auto cursor = Cursor();
      const uint16_t word = WinGetCursor();
      // Clearing again gives the second run the same cells and cursor start as the first.
      SmallWindow();
      WinPutBytes(reinterpret_cast<const uint8_t*>(burst.data()), static_cast<int>(burst.size()));
      EXPECT_EQ(SmallRows(), rows);
      EXPECT_EQ(WinGetCursor(), word);
      EXPECT_EQ(Cursor(), cursor);
    }
  }
  CrAddsLf = 0;
}

TEST_F(WindowTest, ClearWindowPutsBothCursorsAtTheTopLeft) {
  SmallWindow();
  // Moves the cursor to column 3 of row 1 first, so that the zero position below can only come
  // from ClearWindow.
  WinPutString("abc\n");
  SetTextAttr(0x1E);
  ClearWindow('-');
  EXPECT_EQ(WinGetCursor(), 0x0000);
  EXPECT_EQ(Cursor(), std::make_pair(10, 5));
  EXPECT_EQ(SmallRows(), "----------|----------|----------");
  EXPECT_EQ(tm.AttrAt(19, 7), 0x1E);
  EXPECT_EQ(tm.CharAt(20, 7), ' ') << "the fill stays inside the window";
}

TEST_F(WindowTest, RestoreBringsBackTheSecondSave) {
  SetWindow(0, 0, 79, 23);
  WinGotoXY(5, 6);
  SetTextAttr(0x07);
  SaveWindow();
  SetWindow(0, 10, 79, 20);
  WinGotoXY(7, 3);
  SetTextAttr(0x3F);
  SaveWindow();
  // This third state differs from the second save in top, height, attribute and cursor, so none of
  // the checks can pass on leftovers.
  SetWindow(0, 0, 79, 24);
  SetTextAttr(0x70);
  WinGotoXY(1, 1);
  RestoreWindow();
  const TextWindow& w = CurrentWindow();
  EXPECT_EQ(w.top, 10);
  EXPECT_EQ(w.height, 11);
  EXPECT_EQ(w.attribute, 0x3F);
  EXPECT_EQ(WinGetCursor(), 0x0307);
  EXPECT_EQ(Cursor(), std::make_pair(7, 13)) << "hardware cursor placed on restore";
  // Writing shows that the restored position is also where output goes: window row 3 below top 10
  // is screen row 13.
  WinPutChar('z');
  EXPECT_EQ(tm.CharAt(7, 13), 'z');
}

TEST_F(WindowTest, WinPrintfCutsLongOutputAt119Characters) {
  SetWindow(0, 0, 79, 23);
  ClearWindow(' ');
  const std::string longText(200, 'x');
  // The full text would be 201 characters. The 119 that remain fill row 0 with 80 and row 1 with
  // 39, and the closing '|' is lost.
  EXPECT_EQ(WinPrintf("%s|", longText.c_str()), 119);
  EXPECT_EQ(tm.RowTrimmed(0), std::string(80, 'x'));
  EXPECT_EQ(tm.RowTrimmed(1), std::string(39, 'x'));
  EXPECT_EQ(WinPrintf("%d", 42), 2);
}

TEST_F(WindowTest, WriteCellsCarryTheCurrentAttribute) {
  SmallWindow();
  SetTextAttr(0x5E);
  WinPutString("a");
  SetTextAttr(0x70);
  WinPutString("b");
  EXPECT_EQ(tm.AttrAt(10, 5), 0x5E);
  EXPECT_EQ(tm.AttrAt(11, 5), 0x70);
  // The untouched cell keeps the attribute that was current when SmallWindow() cleared it.
  EXPECT_EQ(tm.AttrAt(12, 5), 0x07);
}

TEST_F(WindowTest, InitScreenClearsAndWritesTheKeyHints) {
  InitScreen();
  EXPECT_EQ(ScreenCols, 80);
  EXPECT_EQ(ScreenRows, 25);
  EXPECT_EQ(VideoSegment(), kColourVideoSegment);
  EXPECT_EQ(tm.Row(24).substr(0, 46), "ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit ");
  for (int row : {0, 12, 24}) {
    // On row 24, columns 0 and 45 are the first and last cells of the 46-character hint text and
    // column 79 lies beyond it; all carry the screen attribute, not StatusAttr.
    for (int col : {0, 45, 79}) EXPECT_EQ(tm.AttrAt(col, row), 0x1F) << col << "," << row;
  }
  EXPECT_EQ(tm.RowTrimmed(0), "");
  EXPECT_EQ(ScreenAttr, 0x1F);
  EXPECT_EQ(StatusAttr, 0x2F);
  EXPECT_EQ(HighlightAttr, 0x76);
}

// Not a fixture test, because the machine needs its monochrome option at construction. SetUp()
// does not run here, so the test selects the segment and sets the attribute itself.
TEST(MonochromeWindowTest, UsesSegmentB000AndMonochromeAttributes) {
  TestMachineOptions options;
  options.config.monochrome = true;
  TestMachine tm(options);
  InitScreen();
  SelectVideoSegment();
  EXPECT_EQ(VideoSegment(), kMonoVideoSegment);
  EXPECT_EQ(ScreenAttr, 0x07);
  EXPECT_EQ(StatusAttr, 0x07);
  EXPECT_EQ(HighlightAttr, 0x70);
  EXPECT_EQ(tm.Row(24).substr(0, 14), "ALT_1/2:COM1/2");
  EXPECT_EQ(tm.AttrAt(0, 24), 0x07);
  SetWindow(0, 0, 79, 23);
  SetTextAttr(0x07);
  WinPutString("mono");
  EXPECT_EQ(tm.RowTrimmed(0), "mono") << "window output lands in the displayed segment";
}

}  // namespace
