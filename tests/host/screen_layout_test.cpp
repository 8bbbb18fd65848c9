// Which host rows show which PC rows, and which row a 24-row terminal
// leaves out.
#include "host/screen/screen_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(ScreenLayout, SizesThatHoldTheScreen) {
  struct Case {
    int rows, cols;
    bool fits, short_, below;
  };
  // The bounds are tried from both sides: 24 rows fit with one PC row left out, 25 fit exactly, 26
  // leave a row below, while 23 rows or 79 columns are too small.
  for (Case c : {Case{24, 80, true, true, false}, Case{25, 80, true, false, false},
                 Case{26, 80, true, false, true}, Case{40, 120, true, false, true},
                 Case{23, 80, false, false, false}, Case{30, 79, false, false, false}}) {
    ScreenLayout layout(c.rows, c.cols);
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    EXPECT_EQ(layout.Fits(), c.fits);
    EXPECT_EQ(layout.Short(), c.short_);
    EXPECT_EQ(layout.HasRowBelow(), c.below);
    if (c.fits) {
      // However many host rows there are, the last PC row lands on the last row shown, also when a
      // row above it is hidden.
      EXPECT_EQ(layout.HostRowOf(kScreenRows - 1), layout.ShownRows() - 1);
    }
  }
}

TEST(ScreenLayout, TwentyFourRowsLeaveOutOneRowAndKeepTheOthersInOrder) {
  // The candidates are the top row and the row just above the key hints. With 0 hidden, host row 0
  // shows PC row 1; with 23 hidden, host rows 0 to 22 match the PC's and host row 23 shows PC row
  // 24.
  for (int hidden : {0, kScreenRows - 2}) {
    ScreenLayout layout(24, 80);
    layout.SetHiddenRow(hidden);
    EXPECT_EQ(layout.HiddenRow(), hidden);
    EXPECT_EQ(layout.HostRowOf(hidden), -1);
    int last = -1;
    for (int host = 0; host < layout.ShownRows(); ++host) {
      const int pc = layout.PcRowAt(host);
      EXPECT_GT(pc, last);
      EXPECT_NE(pc, hidden);
      EXPECT_EQ(layout.HostRowOf(pc), host);
      last = pc;
    }
    EXPECT_EQ(last, kScreenRows - 1);  // the key-hint row is the last
    // A host row past the shown ones has no PC row, so the answer is -1 and not an index.
    EXPECT_EQ(layout.PcRowAt(layout.ShownRows()), -1);
  }
}

TEST(ScreenLayout, TheNoticeFitsEveryWidth) {
  for (int cols = 1; cols < 80; ++cols) {
    std::string notice = SmallTerminalNotice(20, cols);
    EXPECT_LE(static_cast<int>(notice.size()), cols);
    // The needed size "80x24" is five characters long; on narrower terminals the notice need only
    // stay within the width.
    if (cols >= 5) {
      EXPECT_NE(notice.find("80x24"), std::string::npos) << cols;
    }
  }
  EXPECT_NE(SmallTerminalNotice(20, 79).find("79x20"), std::string::npos);
}

// A screen of numbered rows; `first` is the number on row 0.
std::vector<uint16_t> Rows(int first) {
  // Each cell has its attribute in the high byte and its character in the low one, so 0x0720 is a
  // blank. The last row stays blank, and the other 24 get different letters, which lets a shifted
  // picture be recognised: row 0 of Rows(2) equals row 2 of Rows(0).
  std::vector<uint16_t> cells(kScreenCols * kScreenRows, 0x0720);
  for (int row = 0; row < kScreenRows - 1; ++row) {
    cells[row * kScreenCols] = static_cast<uint16_t>(0x0700 | ('A' + (first + row) % 26));
  }
  return cells;
}

class Chooser : public ::testing::Test {
 protected:
  int Frame(const std::vector<uint16_t>& cells, int cursor_row, bool at_rest = true) {
    return chooser_.Choose(cells.data(), cursor_row, true, at_rest);
  }
  // Kept across the calls of one test, so each frame is judged against those before it; the order
  // of the Frame calls matters.
  HiddenRowChooser chooser_;
};

TEST_F(Chooser, TheCursorsRowAlwaysShows) {
  std::vector<uint16_t> cells = Rows(0);
  // Rows 0 and 23 compete for the one place: a cursor on either hides the other, even in a frame
  // that is not at rest.
  EXPECT_EQ(Frame(cells, 23), 0);
  EXPECT_EQ(Frame(cells, 0), 23);
  EXPECT_EQ(Frame(Rows(5), 0, false), 23);
}

TEST_F(Chooser, ARowThePictureKeepsShowsUnlessTheCursorNeedsTheOtherEdge) {
  std::vector<uint16_t> cells = Rows(0);
  // The last argument is the row to keep. Keeping 0 hides 23 and the reverse, until the cursor on
  // 23 overrules it.
  EXPECT_EQ(chooser_.Choose(cells.data(), 24, false, true, 0), 23);
  EXPECT_EQ(chooser_.Choose(cells.data(), 24, false, true, 23), 0);
  EXPECT_EQ(chooser_.Choose(cells.data(), 23, true, true, 0), 0);  // the cursor's row comes first
}

TEST_F(Chooser, ScrollingHidesTheTopAndANewPageTheBottom) {
  // This sets the picture to compare with. The cursor on row 24 is on neither edge, so the
  // movement of the rows decides.
  Frame(Rows(0), 24);
  EXPECT_EQ(Frame(Rows(2), 24), 0);  // moved up two rows
  EXPECT_EQ(Frame(Rows(1), 24), 23);  // moved down: read from the top
  EXPECT_EQ(Frame(Rows(9), 24), 0);   // moved up
  std::vector<uint16_t> page(kScreenCols * kScreenRows, 0x3F41);
  EXPECT_EQ(Frame(page, 24), 23);  // a new page
}

TEST_F(Chooser, AChangeAtOneEdgeShowsThatEdge) {
  std::vector<uint16_t> cells = Rows(0);
  Frame(cells, 5);
  // Index 23 * kScreenCols + 3 lies in row 23, so row 0 gives way; cells[3] below lies in row 0
  // and turns the choice round.
  cells[23 * kScreenCols + 3] = 0x0758;
  EXPECT_EQ(Frame(cells, 5), 0);
  cells[3] = 0x0758;
  EXPECT_EQ(Frame(cells, 5), 23);
  EXPECT_EQ(Frame(cells, 5), 23);  // nothing changed: the choice stays
}

TEST_F(Chooser, AHalfDrawnFrameCountsOnlyTheCursor) {
  std::vector<uint16_t> cells = Rows(0);
  Frame(cells, 5);
  std::vector<uint16_t> page(kScreenCols * kScreenRows, 0x3F41);
  // Ten rows of the new page over the old picture, as if caught in the middle of drawing.
  std::copy(page.begin(), page.begin() + 10 * kScreenCols, cells.begin());
  EXPECT_EQ(Frame(cells, 10, false), 23);
  // The whole page is already here, but it must not become the picture to compare with: the next
  // frame would then show no change and keep row 0 hidden.
  EXPECT_EQ(Frame(page, 23, false), 0);
  // At rest the page counts from the last frame at rest: a new page.
  EXPECT_EQ(Frame(page, 24), 23);
}

}  // namespace
