// Video memory, interrupt 10h, the console services and teletype output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine_state.h"
#include "platform/text_screen.h"
#include "tests/support/test_machine.h"
#include "tests/support/case_name.h"

namespace {

// Checks text output by comparing video memory with what the BIOS, console and teletype routines
// should leave there. FillPattern marks every cell with its own row and column, so a moved,
// blanked or wrongly touched cell shows up. BIOS calls and the machine's accessors count rows and
// columns from 0, while the console calls count from 1 and take the column first.
class ScreenTest : public ::testing::Test {
 protected:
  // Every cell gets a character naming its row ('A' + row) and an attribute
  // naming its column.
  void FillPattern() {
    uint8_t* v = VideoMemory(kColourVideoSegment);
    for (int row = 0; row < kTextRows; ++row) {
      for (int col = 0; col < kTextCols; ++col) {
        v[row * kRowBytes + col * 2] = static_cast<uint8_t>('A' + row);
        v[row * kRowBytes + col * 2 + 1] = static_cast<uint8_t>(col);
      }
    }
  }
  TestMachine tm;
};

// The corners count from 0 and belong to the rectangle. A line count of 0, or one above the
// height, clears the whole rectangle.
struct ScrollCase {
  uint8_t lines;
  uint8_t top, left, bottom, right;
};

class ScrollTest : public ScreenTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollTest, MovesRowsInsideTheRectangleOnly) {
  const ScrollCase c = GetParam();
  FillPattern();
  BiosScrollUp(c.lines, 0x1F, c.top, c.left, c.bottom, c.right);
  const int height = c.bottom - c.top + 1;
  // For rows 2 to 4 and a count of 0, the height is 3 and all 3 rows are cleared; a count of 30 on
  // 25 rows is cut to 25.
  const int moved = c.lines == 0 || c.lines > height ? height : c.lines;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const bool inside = row >= c.top && row <= c.bottom && col >= c.left && col <= c.right;
      char ch = static_cast<char>('A' + row);
      uint8_t attr = static_cast<uint8_t>(col);
      // The lowest moved rows are blanked in the given attribute: scrolling rows 12 to 24 by 3
      // blanks rows 22 to 24.
      if (inside && row > c.bottom - moved) {
        ch = ' ';
        attr = 0x1F;
      } else if (inside) {
        // The text comes from moved rows further down, so in the same case row 12 shows the 'P' of
        // row 15. The attribute names the column and a vertical move leaves it as it was.
        ch = static_cast<char>('A' + row + moved);
      }
      ASSERT_EQ(tm.CharAt(col, row), ch) << "col " << col << " row " << row;
      ASSERT_EQ(tm.AttrAt(col, row), attr) << "col " << col << " row " << row;
    }
  }
}

// Covers a nearly full screen, an inner window, a several-line scroll, both ways to clear, and a
// single cell in the last corner.
INSTANTIATE_TEST_SUITE_P(Rectangles, ScrollTest,
                         ::testing::Values(ScrollCase{1, 0, 0, 23, 79}, ScrollCase{1, 3, 10, 8, 20},
                                           ScrollCase{3, 12, 0, 24, 79}, ScrollCase{0, 2, 5, 4, 6},
                                           ScrollCase{30, 0, 0, 24, 79},
                                           ScrollCase{1, 24, 79, 24, 79}),
                         [](const auto& p) {
                           const ScrollCase& c = p.param;
                           return "Up" + std::to_string(c.lines) + "_Rows" + std::to_string(c.top) + "to" +
                                  std::to_string(c.bottom) + "_Cols" + std::to_string(c.left) + "to" +
                                  std::to_string(c.right);
                         });

TEST_F(ScreenTest, RectangleCopiesOutAndBackCellForCell) {
  FillPattern();
  // Columns 71 to 80 and rows 23 to 25 make 10 * 3 cells of two bytes, character first and
  // attribute second.
  std::vector<uint8_t> saved(10 * 3 * 2);
  ASSERT_TRUE(ConCopyOut(71, 23, 80, 25, saved.data()));
  // Column 71, row 23 counted from 1 is the cell at column 70, row 22 counted from 0.
  EXPECT_EQ(saved[0], 'A' + 22);
  EXPECT_EQ(saved[1], 70);
  EXPECT_EQ(saved[saved.size() - 2], 'A' + 24);
  EXPECT_EQ(saved[saved.size() - 1], 79);
  // An attribute that differs from the saved cells' shows which cells the copy back restored and
  // which still hold the clear.
  ConTextAttr(0x3F);
  ConClearScreen();
  ASSERT_TRUE(ConCopyIn(71, 23, 80, 25, saved.data()));
  EXPECT_EQ(tm.CharAt(70, 22), 'A' + 22);
  EXPECT_EQ(tm.AttrAt(79, 24), 79);
  // One column left of the rectangle: the copy must not reach it.
  EXPECT_EQ(tm.CharAt(69, 22), ' ');
  EXPECT_EQ(tm.AttrAt(69, 22), 0x3F);
}

TEST_F(ScreenTest, RectanglesOffTheScreenAreRefused) {
  // Larger than a full screen of 80 * 25 * 2 bytes, so the refusals have nothing to do with the
  // buffer's size.
  uint8_t buffer[4 * 80 * 26] = {};
  // The refused cases are a left edge of 0, a right edge of 81, a bottom edge of 26, a right edge
  // before the left one, and a null buffer.
  EXPECT_FALSE(ConCopyOut(0, 1, 10, 1, buffer));
  EXPECT_FALSE(ConCopyOut(1, 1, 81, 1, buffer));
  EXPECT_FALSE(ConCopyIn(1, 20, 80, 26, buffer));
  EXPECT_FALSE(ConCopyIn(5, 1, 4, 1, buffer));
  EXPECT_FALSE(ConCopyOut(1, 1, 1, 1, nullptr));
}

TEST_F(ScreenTest, ConsoleCountsFromOneAndWritesInItsAttribute) {
  int cols = 0, rows = 0;
  ConTextSize(&cols, &rows);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(rows, 25);
  ConTextAttr(0x1F);
  ConClearScreen();
  EXPECT_EQ(tm.CursorRow(), 0);
  EXPECT_EQ(tm.AttrAt(40, 12), 0x1F);
  ConGotoXY(1, 25);
  ConTextAttr(0x2F);
  // Clears to the last column in the new attribute, which is why cell 79 changes although the text
  // ends far before it.
  ConClearEol();
  ConPutText("hints ");
  EXPECT_EQ(tm.RowTrimmed(24), "hints");
  EXPECT_EQ(tm.AttrAt(0, 24), 0x2F);
  EXPECT_EQ(tm.AttrAt(79, 24), 0x2F);
  EXPECT_EQ(tm.CursorRow(), 24);
  // The trailing space counts for the cursor although RowTrimmed drops it.
  EXPECT_EQ(tm.CursorColumn(), 6);
  uint8_t row = 0, col = 0;
  BiosGetCursor(&row, &col);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 6);
  ConGotoXY(81, 1);  // off the screen: ignored
  EXPECT_EQ(tm.CursorColumn(), 6);
}

TEST_F(ScreenTest, TeletypeInterpretsControlsAndScrollsAtTheBottom) {
  FillPattern();
  BiosSetCursor(0, 24, 0);
  StdPrintf("ab\bc\a\rX");
  // 'c' overwrites 'b' after the backspace, the bell prints nothing, and 'X' overwrites 'a' after
  // the carriage return. The 'Y' is the untouched pattern of row 24.
  EXPECT_EQ(tm.Row(24).substr(0, 3), "XcY");
  EXPECT_EQ(tm.AttrAt(0, 24), 0) << "teletype keeps the attribute of the cell";
  StdPrintf("\nnext");
  EXPECT_EQ(tm.Row(23).substr(0, 3), "XcY") << "the screen scrolled up by one";
  // Row 0 now holds the former row 1, whose pattern letter is 'B'.
  EXPECT_EQ(tm.Row(0).substr(0, 1), "B");
  EXPECT_EQ(tm.RowTrimmed(24), "next") << "a line feed on standard output starts a new line";
  EXPECT_EQ(tm.CursorRow(), 24);
  EXPECT_EQ(tm.CursorColumn(), 4);
}

TEST_F(ScreenTest, TeletypeWrapsAtTheEndOfARowAndCutsLongOutput) {
  // Two cells remain in the row, so 'c' goes to column 0 of row 4.
  BiosSetCursor(0, 3, 78);
  StdPrintf("%s", "abc");
  EXPECT_EQ(tm.Row(3).substr(78), "ab");
  EXPECT_EQ(tm.CharAt(0, 4), 'c');
  BiosSetCursor(0, 0, 0);
  const std::string lots(400, 'z');
  // The output is cut to 255 characters. Since 255 = 3 * 80 + 15, the cursor ends at row 3, column
  // 15.
  EXPECT_EQ(StdPrintf("%s", lots.c_str()), 255);
  EXPECT_EQ(tm.CursorRow(), 3);
  EXPECT_EQ(tm.CursorColumn(), 15);
}

TEST_F(ScreenTest, DriverMessageLandsAtTheCursor) {
  BiosSetCursor(0, 5, 10);
  StdPrintf("Error:PortError,(iPort=%d)", 3);
  EXPECT_EQ(tm.RowTrimmed(5), std::string(10, ' ') + "Error:PortError,(iPort=3)");
}

TEST(MonochromeScreen, ShowsTheB000Buffer) {
  TestMachineOptions options;
  options.config.monochrome = true;
  TestMachine tm(options);
  uint8_t* mono = VideoMemory(kMonoVideoSegment);
  uint8_t* colour = VideoMemory(kColourVideoSegment);
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(colour, nullptr);
  // Other segments have no text buffer here and give null.
  EXPECT_EQ(VideoMemory(0xA000), nullptr);
  mono[0] = 'M';
  colour[0] = 'C';
  EXPECT_EQ(tm.CharAt(0, 0), 'M');
  ConPutText("x");
  // On a monochrome machine output goes to the B000 buffer, and the colour buffer keeps its 'C'.
  EXPECT_EQ(mono[0], 'x');
  EXPECT_EQ(colour[0], 'C');
}

TEST_F(ScreenTest, GenerationChangesOnlyWithTheScreen) {
  VideoMemoryDevice& video = tm.machine().Video();
  const uint64_t first = video.Generation();
  EXPECT_EQ(video.Generation(), first);
  // A write through the raw pointer calls no function, yet the next Generation must notice it.
  VideoMemory(kColourVideoSegment)[kRowBytes * 3] = 'q';
  const uint64_t second = video.Generation();
  EXPECT_NE(second, first);
  EXPECT_EQ(video.Generation(), second);
  // Moving the cursor counts as a change although no cell changes.
  BiosSetCursor(0, 2, 2);
  EXPECT_NE(video.Generation(), second);
  VideoMemory(kMonoVideoSegment)[0] = 'q';  // not displayed
  const uint64_t third = video.Generation();
  EXPECT_EQ(video.Generation(), third);
}

}  // namespace
