// The hex monitor inside the full-screen terminal: bytes as [xx] until 'q'.
#include <cstdio>
#include <string>

#include "session/keys.h"
#include "terminal/terminal_loop.h"
#include "tests/modes/modes_fixture.h"

namespace {

// Each test starts inside the monitor. The row of the announcement is kept in intro_, and the
// expected rows are counted from it, so a failed search ends the test in SetUp.
class HexMonitorTest : public ModesTest {
 protected:
  void SetUp() override {
    StartTerminal();
    Press(key::kCtrlF4);
    intro_ = RowWith("Change to Hex mode. press 'q' back to normal mode.");
    ASSERT_GE(intro_, 0);
  }
  int intro_ = -1;
};

TEST_F(HexMonitorTest, BytesShowAsBracketedHexAndQEndsOnTheSameRow) {
  EXPECT_EQ(tm.CursorRow(), intro_ + 1);
  EXPECT_EQ(tm.CursorColumn(), 0);
  FromPeer(0, "\r\n!");
  EXPECT_EQ(tm.RowTrimmed(intro_ + 1), "[0d][0a][21]");
  // The length is given because the text begins with a NUL, at which a plain literal would end.
  FromPeer(0, std::string("\x00\xff", 2));
  EXPECT_EQ(tm.RowTrimmed(intro_ + 1), "[0d][0a][21][00][ff]");

  Press('q');
  // The closing text follows the last group on the same row, and only after it does the cursor go
  // to a new line.
  EXPECT_EQ(tm.RowTrimmed(intro_ + 1), "[0d][0a][21][00][ff]BAck to normal mode.");
  EXPECT_EQ(tm.CursorRow(), intro_ + 2);
  EXPECT_EQ(tm.CursorColumn(), 0);

  // The terminal goes on: received bytes are shown as text again.
  FromPeer(0, "ok");
  EXPECT_EQ(tm.RowTrimmed(intro_ + 2), "ok");
}

TEST_F(HexMonitorTest, OtherKeysAreDiscardedAndNothingIsSent) {
  // A capital Q is among the discarded keys, so only the small letter ends the monitor.
  Press({'Q', key::kEsc, key::kAltX, key::kAltL, 'a', key::kCr});
  EXPECT_FALSE(tm.Finished()) << "ALT_X must not reach the terminal";
  FromPeer(0, "A");
  EXPECT_EQ(tm.RowTrimmed(intro_ + 1), "[41]");
  EXPECT_TRUE(tm.Peer(0).Sent().empty());

  Press('q');
  EXPECT_EQ(LineMode, 0) << "the discarded ALT_L did not switch line mode";
  TypeText("z");
  EXPECT_EQ(tm.Peer(0).SentText(), "z");
}

TEST_F(HexMonitorTest, ManyBytesWrapAndScrollWithoutLoss) {
  // 600 groups of four cells are 30 rows: the window scrolls.
  std::string bytes;
  std::string groups;
  for (int i = 0; i < 600; ++i) {
    // The bytes run through all 256 values, so CR, LF and a received 'q' are among them. The last
    // one must show as [71] and not end the monitor.
    bytes += static_cast<char>(i % 256);
    char group[8];
    std::snprintf(group, sizeof group, "[%02x]", i % 256);
    groups += group;
  }
  FromPeer(0, bytes);
  Press('q');
  std::string shown;
  for (int row = 0; row < 24; ++row) shown += tm.Row(row);
  // The first rows have scrolled away, so only the last 1600 characters, 400 groups, are looked
  // for. Twenty groups fill a row exactly and the rows are joined at full width, so no group is
  // broken.
  const std::string tail = groups.substr(groups.size() - 20 * 80) + "BAck to normal mode.";
  EXPECT_NE(shown.find(tail), std::string::npos) << shown;
}

class HexMonitorArmedTest : public ModesTest {};

// Built on ModesTest directly, because HexMonitorTest starts the terminal in SetUp and the flag
// has to be set before that. The '!' is byte 21, which the monitor must show and not act on.
TEST_F(HexMonitorArmedTest, BangWhileArmedStartsNoDownload) {
  AutoLoadArmed = 1;  // as after F9; the program thread is not running yet
  StartTerminal();
  Press(key::kCtrlF4);
  FromPeer(0, "!");
  Press('q');
  const int row = RowWith("[21]BAck to normal mode.");
  ASSERT_GE(row, 0);
  for (int below = row + 1; below < 24; ++below) {
    EXPECT_EQ(tm.RowTrimmed(below), "") << "nothing may follow the monitor:\n" << tm.Screen();
  }
  TypeText("z");
  EXPECT_EQ(tm.Peer(0).SentText(), "z") << "no download took the keyboard";
}

}  // namespace
