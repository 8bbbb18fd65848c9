// The help viewer over the full-screen terminal: the page, scrolling with the
// grey arrows only, and the exact restore on ESC.
#include <cstdio>
#include <string>
#include <vector>

#include "screen/help_viewer.h"
#include "session/keys.h"
#include "tests/modes/modes_fixture.h"

namespace {

// Brings a line to the full 80 columns, the width at which tm.Row is compared. resize would also
// cut a longer line.
std::string Padded(const char* line) {
  std::string text(line);
  text.resize(80, ' ');
  return text;
}

// The text received in SetUp gives the viewer something to cover and ESC something to bring back.
class HelpViewerTest : public ModesTest {
 protected:
  void SetUp() override {
    StartTerminal();
    // Something of the terminal's own on the screen, in several colours.
    FromPeer(0, "first line\r\nsecond line\r\n");
  }

  // The page shows HelpLines[first ...] on rows 0..23, in white on cyan.
  ::testing::AssertionResult PageStartsAt(int first) const {
    // The page needs 24 lines from the start line on, so with 35 lines `first` may be at most 11.
    for (int row = 0; row < 24; ++row) {
      const std::string want = Padded(HelpLines[first + row]);
      if (tm.Row(row) != want) {
        return ::testing::AssertionFailure()
               << "row " << row << " is \"" << tm.Row(row) << "\", expected line " << first + row;
      }
      // AttrsAre is called again so that its own message about the wrong cell becomes the result.
      if (!AttrsAre(row, 0, 80, 0x3F)) return AttrsAre(row, 0, 80, 0x3F);
    }
    return ::testing::AssertionSuccess();
  }

  // Returns the cells of row 24, which start at index 1920 and lie below the 24 rows of the page.
  std::vector<uint16_t> LastRow() const {
    const Cells cells = Snapshot();
    return {cells.begin() + 24 * 80, cells.end()};
  }
};

TEST_F(HelpViewerTest, F1ShowsTheFirstPageAndLeavesTheLastRowAlone) {
  const auto lastRow = LastRow();
  Press(key::kF1);
  EXPECT_TRUE(PageStartsAt(0));
  EXPECT_EQ(LastRow(), lastRow);
}

// Fixes the size of the table on which the scroll limit rests: 35 lines less 24 shown leaves 11 as
// the last start line.
TEST(HelpLinesTable, HasThirtyFiveLinesThatFitTheScreen) {
  ASSERT_EQ(HelpLineCount, 35);
  size_t longest = 0;
  for (const char* line : HelpLines) {
    // Building a std::string from a null pointer is undefined, so a null entry has to stop the
    // test here.
    ASSERT_NE(line, nullptr);
    longest = std::max(longest, std::string(line).size());
  }
  EXPECT_EQ(longest, 69u);
  EXPECT_STREQ(HelpLines[0],
               "***** [Zovur V1.01.2] key define **** use UP/DOWN to scroll page ****");
  EXPECT_STREQ(HelpLines[34], "************* Press [ESC] back to terminal mode **************");
}

struct ScrollCase {
  const char* name;
  std::vector<uint16_t> keys;  // after F1
  int first;                   // first line shown afterwards
};

// WithParamInterface adds the parameter to a class that already has its fixture from
// HelpViewerTest.
class HelpScrollTest : public HelpViewerTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(HelpScrollTest, OnlyTheGreyArrowsScroll) {
  const ScrollCase& c = GetParam();
  const auto lastRow = LastRow();
  Press(key::kF1);
  for (uint16_t k : c.keys) Press(k);
  EXPECT_TRUE(PageStartsAt(c.first));
  EXPECT_EQ(LastRow(), lastRow);
}

std::vector<uint16_t> Repeat(uint16_t k, int n) { return std::vector<uint16_t>(n, k); }

INSTANTIATE_TEST_SUITE_P(
    Keys, HelpScrollTest,
    ::testing::Values(
        ScrollCase{"OneDown", {key::kGreyDown}, 1},
        ScrollCase{"ElevenDownReachTheEnd", Repeat(key::kGreyDown, 11), 11},
        ScrollCase{"ATwelfthDownChangesNothing", Repeat(key::kGreyDown, 12), 11},
        ScrollCase{"UpOnTheFirstPageChangesNothing", {key::kGreyUp}, 0},
        ScrollCase{"DownThenUp", {key::kGreyDown, key::kGreyDown, key::kGreyUp}, 1},
        ScrollCase{"KeypadArrowsAreIgnored", {key::kDown, key::kDown, key::kUp}, 0},
        ScrollCase{"PageKeysAreIgnored",
                   {key::kPgDn, key::kGreyPgDn, key::kPgUp, key::kGreyPgUp}, 0},
        ScrollCase{"OtherKeysAreIgnored", {'a', key::kCr, key::kAltX, key::kF1}, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(HelpViewerTest, EscRestoresEveryCellAndTheTerminalGoesOn) {
  const Cells before = Snapshot();
  const int row = tm.CursorRow();
  const int column = tm.CursorColumn();
  Press(key::kF1);
  // Scrolling first makes sure that ESC restores the screen from a later page too, not just from
  // the one F1 drew.
  Press({key::kGreyDown, key::kGreyDown, key::kGreyDown});
  Press(key::kEsc);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(tm.CursorRow(), row);
  EXPECT_EQ(tm.CursorColumn(), column);
  EXPECT_TRUE(tm.Peer(0).Sent().empty()) << "no key of the viewer reached the port";

  // The terminal's window and attribute are back: new text continues below.
  FromPeer(0, "third");
  // The new text must start at the cursor position saved before F1, so a cursor restored only in
  // appearance would fail here.
  EXPECT_EQ(tm.Row(row).substr(column, 5), "third");
  EXPECT_TRUE(AttrsAre(row, column, 5, 0x07));
}

// Bytes that arrive while the page is up wait and are shown once ESC has closed it. None may be
// lost and none may be drawn over the page.
TEST_F(HelpViewerTest, BytesArrivingMeanwhileAppearAfterEsc) {
  Press(key::kF1);
  FromPeer(0, "late");
  EXPECT_TRUE(PageStartsAt(0)) << "the viewer does not read the port";
  Press(key::kEsc);
  EXPECT_GE(RowWith("late"), 0);
}

// An allocator that always fails, for the case where the viewer cannot get its buffer.
void* NoMemory(std::size_t) { return nullptr; }

class HelpWithoutMemoryTest : public ModesTest {
 protected:
  // The allocator is set for the whole process, so it is reset after the test even when an
  // assertion failed. Otherwise NoMemory would stay in place for later tests.
  void TearDown() override { SetHelpBufferAllocator(nullptr); }
};

TEST_F(HelpWithoutMemoryTest, F1ShowsNothing) {
  SetHelpBufferAllocator(NoMemory);
  StartTerminal();
  const Cells before = Snapshot();
  Press(key::kF1);
  EXPECT_EQ(Snapshot(), before);
  // The viewer is not waiting for ESC: a typed key goes to the controller.
  TypeText("x");
  EXPECT_EQ(tm.Peer(0).SentText(), "x");
}

}  // namespace
