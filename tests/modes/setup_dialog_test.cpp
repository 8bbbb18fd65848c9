// The setup dialog on the full-screen status line: moving between fields,
// stepping values, accepting into the UART and cancelling.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/setup_dialog.h"
#include "session/keys.h"
#include "tests/modes/modes_fixture.h"

namespace {

// Drives the setup dialog with key presses and reads the outcome in three places: the text and
// colours of the status line, the framing the peer sees, and the settings file after the program
// quits. A stepped value shows on the status line at once but reaches the UART only when CR is
// pressed on the last field, while Esc puts the old values back. The fixture reads the screen for
// the other tests, a table of key sequences covers movement and wrapping, and the last test checks
// the key mapping without a screen.
constexpr int kStatusRow = 24;
constexpr int kStatusCol = 62;
constexpr uint8_t kStatusAttr = 0x2F;
constexpr uint8_t kHighlightAttr = 0x76;

// The separator is counted in, so the rate takes six digits plus its comma, columns 67 to 73, and
// parity starts at 74.
struct FieldCells {
  int column;
  int count;  // with its separator
};
// Baud, parity, data bits, stop bits.
constexpr FieldCells kFields[4] = {{67, 7}, {74, 2}, {76, 2}, {78, 1}};

class SetupDialogTest : public ModesTest {
 protected:
  void SetUp() override { StartTerminal(); }

  // 17 cells from column 62 hold the port and all four values. Rates are right-aligned in six
  // cells, so 300 has three blanks before it.
  std::string Status() const { return tm.Row(kStatusRow).substr(kStatusCol, 17); }

  // The one highlighted value field (1..4), 0 for none, -1 for a mix.
  int Highlighted() const {
    // Holds the field number, not the index, which leaves 0 free to mean none.
    int found = 0;
    for (int f = 0; f < 4; ++f) {
      const FieldCells& cells = kFields[f];
      if (AttrsAre(kStatusRow, cells.column, cells.count, kHighlightAttr)) {
        // A second highlighted field gives -1 just like a half-coloured one, and no test expects
        // that value.
        if (found) return -1;
        found = f + 1;
      } else if (!AttrsAre(kStatusRow, cells.column, cells.count, kStatusAttr)) {
        return -1;
      }
    }
    return found;
  }

  // A file that cannot be opened yields an empty string, so the caller's comparison fails with a
  // readable difference.
  std::string SettingsFile() const {
    std::ifstream in(tm.Dir() / "Zovur.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(SetupDialogTest, OpensOnBaudAndTheFourthCrAppliesAndEnds) {
  // Taken before the dialog opens, so the end of the test can show that the cursor came back to
  // the same cell.
  const int row = tm.CursorRow();
  const int column = tm.CursorColumn();
  EXPECT_EQ(Status(), "COM1: 57600,N,8,1");
  Press(key::kAltC);
  EXPECT_EQ(Highlighted(), 1);
  EXPECT_TRUE(AttrsAre(kStatusRow, kStatusCol, 5, 0x6E)) << "the port field is never edited";
  Press(key::kCr);
  EXPECT_EQ(Highlighted(), 2);
  Press(key::kCr);
  EXPECT_EQ(Highlighted(), 3);
  Press(key::kCr);
  EXPECT_EQ(Highlighted(), 4);
  Press(key::kPgDn);
  EXPECT_EQ(Status(), "COM1: 57600,N,8,2");
  EXPECT_EQ(tm.Peer(0).Framing().stop_bits, 1) << "nothing reaches the UART before the end";
  Press(key::kCr);
  EXPECT_EQ(Highlighted(), 0);
  EXPECT_EQ(tm.Peer(0).Framing().stop_bits, 2);
  EXPECT_EQ(tm.Peer(0).Framing().Baud(), 57600u);

  // The dialog has ended: the terminal's window, cursor and attribute are back.
  EXPECT_EQ(tm.CursorRow(), row);
  EXPECT_EQ(tm.CursorColumn(), column);
  FromPeer(0, "hi");
  EXPECT_EQ(tm.Row(row).substr(column, 2), "hi");
  EXPECT_TRUE(AttrsAre(row, column, 2, 0x07));
  // Inside the dialog a letter steps the value under edit, so seeing it sent to the peer proves
  // that keys go to the terminal again.
  TypeText("k");
  EXPECT_EQ(tm.Peer(0).SentText(), "k");
}

struct StepCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  std::vector<uint16_t> keys;  // after ALT_C
  const char* status;          // cells 62..78 of the last row
  int highlighted;             // field under edit afterwards
};

// The fixture is not a TestWithParam, so the parameter comes in through the separate interface
// class.
class SetupStepTest : public SetupDialogTest, public ::testing::WithParamInterface<StepCase> {};

// No case presses CR or Esc. The dialog is therefore still open at the checks, and the status
// shows values under edit, not applied ones.
TEST_P(SetupStepTest, KeysMoveBetweenFieldsAndWrapTheValues) {
  const StepCase& c = GetParam();
  Press(key::kAltC);
  for (uint16_t k : c.keys) Press(k);
  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(Highlighted(), c.highlighted);
}

using namespace key;
// Each case starts on the rate with 57600,N,8,1. PgDn moves one entry down the list and PgUp one
// up, so two digits give 57600, 38400, 19200, and PgDn on 8 data bits wraps to 5. Cases that leave
// the rate and return end with PgDn where the step itself should show which field is active.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetupStepTest,
    ::testing::Values(
        StepCase{"PgUpGoesToTheFasterRate", {kPgUp}, "COM1:115200,N,8,1", 1},
        StepCase{"PgUpOnTheFastestWrapsToTheSlowest", {kPgUp, kPgUp}, "COM1:   300,N,8,1", 1},
        StepCase{"PgDnOnTheSlowestWrapsToTheFastest", {kPgUp, kPgUp, kPgDn}, "COM1:115200,N,8,1", 1},
        StepCase{"GreyPgUpIsPgUp", {kGreyPgUp}, "COM1:115200,N,8,1", 1},
        StepCase{"GreyPgDnIsPgDn", {kGreyPgDn}, "COM1: 38400,N,8,1", 1},
        StepCase{"ALetterIsPgDn", {'x'}, "COM1: 38400,N,8,1", 1},
        StepCase{"ADigitIsPgDn", {'5', '5'}, "COM1: 19200,N,8,1", 1},
        StepCase{"AnyOtherKeyIsPgDn", {kF3}, "COM1: 38400,N,8,1", 1},
        StepCase{"ParityForward", {kRight, kPgDn}, "COM1: 57600,O,8,1", 2},
        StepCase{"ParityBackWraps", {kRight, kPgUp}, "COM1: 57600,S,8,1", 2},
        StepCase{"ParityForwardWraps", {kRight, kPgUp, kPgDn}, "COM1: 57600,N,8,1", 2},
        StepCase{"DataBitsForwardWraps", {kRight, kRight, kPgDn}, "COM1: 57600,N,5,1", 3},
        StepCase{"DataBitsBack", {kRight, kRight, kPgUp}, "COM1: 57600,N,7,1", 3},
        StepCase{"StopBitsPgDnToggles", {kDown, kDown, kDown, kPgDn}, "COM1: 57600,N,8,2", 4},
        StepCase{"StopBitsPgUpToggles", {kDown, kDown, kDown, kPgUp}, "COM1: 57600,N,8,2", 4},
        StepCase{"StopBitsToggleBack", {kDown, kDown, kDown, kPgUp, kPgDn}, "COM1: 57600,N,8,1", 4},
        StepCase{"UpOnBaudGoesToStopBits", {kUp}, "COM1: 57600,N,8,1", 4},
        StepCase{"LeftOnBaudGoesToStopBits", {kLeft}, "COM1: 57600,N,8,1", 4},
        StepCase{"GreyUpOnBaudGoesToStopBits", {kGreyUp}, "COM1: 57600,N,8,1", 4},
        StepCase{"GreyLeftOnBaudGoesToStopBits", {kGreyLeft}, "COM1: 57600,N,8,1", 4},
        StepCase{"DownOnStopBitsGoesToBaud", {kUp, kDown, kPgDn}, "COM1: 38400,N,8,1", 1},
        StepCase{"RightOnStopBitsGoesToBaud", {kLeft, kRight, kPgDn}, "COM1: 38400,N,8,1", 1},
        StepCase{"GreyDownOnStopBitsGoesToBaud", {kGreyUp, kGreyDown}, "COM1: 57600,N,8,1", 1},
        StepCase{"GreyRightMovesOn", {kGreyRight, kGreyRight}, "COM1: 57600,N,8,1", 3},
        StepCase{"UpFromParityGoesToBaud", {kRight, kUp}, "COM1: 57600,N,8,1", 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(SetupDialogTest, EscPutsBackTheOldValuesAndLeavesTheUartAlone) {
  const LineFraming before = tm.Peer(0).Framing();
  // The count catches what comparing the framing cannot: new values that were applied and then
  // undone.
  const int changes = tm.Peer(0).FramingChanges();
  Press(key::kAltC);
  // Every field is changed before Esc: the rate goes down twice to 19200, parity to O, data bits
  // back to 7 and stop bits to 2.
  Press({kPgDn, kPgDn, kRight, kPgDn, kRight, kPgUp, kRight, kPgDn});
  EXPECT_EQ(Status(), "COM1: 19200,O,7,2");
  Press(kEsc);
  EXPECT_EQ(Status(), "COM1: 57600,N,8,1");
  EXPECT_EQ(Highlighted(), 0);
  EXPECT_EQ(tm.Peer(0).Framing(), before);
  EXPECT_EQ(tm.Peer(0).FramingChanges(), changes);

  // The old values are the ones kept.
  Press(kAltX);
  ASSERT_EQ(tm.RunUntilExit(), 0);
  // After the first line, each line holds list positions for COM1 and then COM2: rate, parity,
  // data bits, stop bits. 57600 is 1, N is 0, 8 bits is 3 and 1 stop bit is 0, so any cancelled
  // value that was kept would show in the first column.
  const std::string expected = "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n";
  EXPECT_EQ(SettingsFile().substr(0, expected.size()), expected);
}

TEST_F(SetupDialogTest, EscOnComTwoRestoresComTwo) {
  Press(kAlt2);
  ASSERT_EQ(Status(), "COM2: 57600,N,8,1");
  // Read after the switch to COM2, so whatever the switch itself does to the framing is not
  // counted.
  const int changes = tm.Peer(1).FramingChanges();
  Press(key::kAltC);
  // Up from the rate wraps to the stop bits, so the first and the last field are both changed
  // before Esc.
  Press({kPgUp, kUp, kPgDn});
  EXPECT_EQ(Status(), "COM2:115200,N,8,2");
  Press(kEsc);
  EXPECT_EQ(Status(), "COM2: 57600,N,8,1");
  EXPECT_EQ(tm.Peer(1).FramingChanges(), changes);
}

TEST_F(SetupDialogTest, AcceptedSettingsReachTheUartAndAreSavedAtQuit) {
  Press(key::kAltC);
  // 38400 baud, odd parity, 7 data bits, 2 stop bits.
  Press({kPgDn, kCr, kPgDn, kCr, kPgUp, kCr, kPgDn, kCr});
  EXPECT_EQ(Status(), "COM1: 38400,O,7,2");
  const LineFraming& framing = tm.Peer(0).Framing();
  EXPECT_EQ(framing.Baud(), 38400u);
  EXPECT_EQ(framing.parity, Parity::kOdd);
  EXPECT_EQ(framing.data_bits, 7);
  EXPECT_EQ(framing.stop_bits, 2);

  // The port keeps working with the new settings.
  FromPeer(0, "ok");
  EXPECT_GE(RowWith("ok"), 0);

  Press(kAltX);
  ASSERT_EQ(tm.RunUntilExit(), 0);
  // Only the COM1 column differs from the defaults: 38400 is position 2, O is 1, 7 bits is 2 and 2
  // stop bits is 1. COM2 keeps 1, 0, 3 and 0.
  const std::string expected = "0\r\n2 1\r\n1 0\r\n2 3\r\n1 0\r\n";
  EXPECT_EQ(SettingsFile().substr(0, expected.size()), expected);
}

TEST_F(SetupDialogTest, RatesThatOpenRefusesCanStillBeApplied) {
  Press(key::kAltC);
  Press({kPgUp, kPgUp, kCr, kCr, kCr, kCr});
  EXPECT_EQ(Status(), "COM1:   300,N,8,1");
  // The divisor is 115200 / 300 = 384, which no longer fits in one byte, so both divisor bytes
  // have to arrive.
  EXPECT_EQ(tm.Peer(0).Framing().divisor, 384);
}

TEST(SetupKeyTable, EveryListedKeyHasItsAction) {
  struct Row {
    uint16_t key;
    SetupAction action;
  };
  // Cursor keys come in pairs that differ only in the low byte, 00 or E0, and both must give the
  // same action. The last two rows stand for keys with no entry of their own, which step forward.
  const Row rows[] = {
      {0x4800, SetupAction::kPreviousField}, {0x48E0, SetupAction::kPreviousField},
      {0x4B00, SetupAction::kPreviousField}, {0x4BE0, SetupAction::kPreviousField},
      {0x5000, SetupAction::kNextField},     {0x50E0, SetupAction::kNextField},
      {0x4D00, SetupAction::kNextField},     {0x4DE0, SetupAction::kNextField},
      {0x4900, SetupAction::kPreviousEntry}, {0x49E0, SetupAction::kPreviousEntry},
      {0x000D, SetupAction::kAccept},        {0x001B, SetupAction::kCancel},
      {0x5100, SetupAction::kNextEntry},     {0x51E0, SetupAction::kNextEntry},
      {0x0061, SetupAction::kNextEntry},     {0x2D00, SetupAction::kNextEntry},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SetupActionFor(row.key), row.action) << "key 0x" << std::hex << row.key;
  }
}

}  // namespace
