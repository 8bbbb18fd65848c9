// The status line as the user sees it: drawn by the running terminal, and
// drawn directly for the cases only other modes reach.
#include "screen/status_line.h"

#include <gtest/gtest.h>

#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "tests/settings/settings_fixture.h"
#include "tests/settings/uart_registers.h"
#include "tests/support/case_name.h"

namespace {

namespace reg = uart_registers;

// Checks the text, colours and placement of the serial-port status line in two ways. Some tests
// start the terminal, with the UART or a monochrome screen prepared first where needed, and read
// the screen back. The others call the drawing functions on a bare screen and steer them through
// shared globals: the port settings, the active port and the status position.
constexpr uint8_t kPortLabelAttr = 0x6E;
constexpr uint8_t kColourStatusAttr = 0x2F;
constexpr uint8_t kColourScreenAttr = 0x1F;

// Cells first..last of a row, all of `attr`; also for the tests that draw
// without the program running.
::testing::AssertionResult AttrsInRange(const TestMachine& tm, int row, int first, int last,
                                        uint8_t attr) {
  // Both ends count, so 62 to 66 covers the five cells of "COM1:".
  for (int column = first; column <= last; ++column) {
    if (tm.AttrAt(column, row) != attr) {
      return ::testing::AssertionFailure()
             << "cell (" << column << "," << row << ") has attribute 0x" << std::hex
             << int(tm.AttrAt(column, row)) << ", expected 0x" << int(attr);
    }
  }
  return ::testing::AssertionSuccess();
}

using StatusLineTest = SettingsTest;

TEST_F(StatusLineTest, StartUpDrawsTheActivePortBesideTheKeyHints) {
  StartTerminal();
  EXPECT_EQ(StatusCells(), "COM1: 57600,N,8,1");
  EXPECT_TRUE(AttrsInRange(tm, 24, 62, 66, kPortLabelAttr));
  // Six cells hold the right-aligned rate, then ",N,8,1" fills the rest up to column 78.
  EXPECT_TRUE(AttrsInRange(tm, 24, 67, 78, kColourStatusAttr));
  // The bottom-right cell stays as the key-hint row left it.
  EXPECT_EQ(tm.CharAt(79, 24), ' ');
  EXPECT_EQ(tm.AttrAt(79, 24), kColourScreenAttr);
  EXPECT_EQ(tm.RowTrimmed(0), "****************************************")
      << "the screen did not scroll";
}

struct UartCase {
  uint16_t divisor;
  uint8_t lcr;
  const char* cells;
};

// GoogleTest prints a parameter through this; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const UartCase& c, std::ostream* out) { *out << c.cells; }

class StatusFromUartTest : public SettingsTest,
                           public ::testing::WithParamInterface<UartCase> {};

TEST_P(StatusFromUartTest, ShowsWhatTheUartWasSetTo) {
  // Must come before the start, when the terminal takes its port settings from the UART.
  reg::Set(0, GetParam().divisor, GetParam().lcr);
  StartTerminal();
  EXPECT_EQ(StatusCells(), GetParam().cells);
}

// 115200 divided by the divisor is the rate, so 384 gives 300. In 0x1A the low bits 10 mean 7 data
// bits, bit 2 clear means one stop bit, and bits 3 and 4 mean even parity; bit 5 on top, as in
// 0x3A, makes it space parity.
INSTANTIATE_TEST_SUITE_P(Rates, StatusFromUartTest,
                         ::testing::Values(UartCase{384, 0x1A, "COM1:   300,E,7,1"},
                                           UartCase{1, 0x07, "COM1:115200,N,8,2"},
                                           UartCase{12, 0x2C, "COM1:  9600,M,5,2"},
                                           UartCase{3, 0x3A, "COM1: 38400,S,7,1"}),
                         [](const auto& p) { return CaseName(p.param.cells); });

class MonochromeStatusLineTest : public SettingsTest {
 protected:
  // Static, because it runs before the base class is constructed.
  static TestMachineOptions Mono() {
    TestMachineOptions options;
    options.config.monochrome = true;
    return options;
  }
  MonochromeStatusLineTest() : SettingsTest(Mono()) {}
};

TEST_F(MonochromeStatusLineTest, ValuesInNormalVideoPortLabelAsGiven) {
  StartTerminal();
  EXPECT_EQ(StatusCells(), "COM1: 57600,N,8,1");
  EXPECT_TRUE(AttrsInRange(tm, 24, 62, 66, kPortLabelAttr));
  EXPECT_TRUE(AttrsInRange(tm, 24, 67, 78, 0x07));
}

// Direct drawing on a prepared screen, without the terminal loop.
class StatusDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitScreen();
    SelectVideoSegment();
    SetWindow(0, 0, ScreenCols - 1, ScreenRows - 1);
    // The position is a global that tests here move, so each test starts by putting it back.
    ResetStatusPos();
  }
  TestMachine tm;
};

TEST_F(StatusDrawTest, LineOfTheOtherPortLeavesActivePort) {
  ActivePort = 0;
  PortSettings.BaudIndex[1] = 4;
  PortSettings.ParityIndex[1] = 2;
  PortSettings.DataBitsIndex[1] = 2;
  PortSettings.StopBitsIndex[1] = 1;
  // Draws port 1 from its own settings, where rate index 4 is 9600, although port 0 is active.
  DrawStatusLine(1, kPortLabelAttr);
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(tm.Row(24).substr(62, 17), "COM2:  9600,E,7,2");
  EXPECT_EQ(CurrentWindow().attribute, StatusAttr);
}

TEST_F(StatusDrawTest, OneFieldRedrawsOnlyItsCells) {
  ActivePort = 0;
  DrawStatusLine(0, kPortLabelAttr);
  PortSettings.ParityIndex[0] = 3;
  // Field 2 is the parity letter at column 74 and the comma after it, so 75 changes colour too.
  DrawStatusField(2, HighlightAttr);
  EXPECT_EQ(tm.Row(24).substr(62, 17), "COM1: 57600,M,8,1");
  EXPECT_TRUE(AttrsInRange(tm, 24, 74, 75, HighlightAttr));
  EXPECT_TRUE(AttrsInRange(tm, 24, 67, 73, kColourStatusAttr));
  EXPECT_TRUE(AttrsInRange(tm, 24, 76, 78, kColourStatusAttr));
}

TEST_F(StatusDrawTest, NeverWritesTheBottomRightCell) {
  ActivePort = 0;
  const std::string top = tm.Row(0);
  // A place that would put the stop bits into the last cell of the screen.
  SetStatusPos(63, 24);
  // From column 63 the 17 cells would end at 79; drawing stops with the comma at 78.
  DrawStatusLine(0, kPortLabelAttr);
  EXPECT_EQ(tm.Row(24).substr(63, 16), "COM1: 57600,N,8,");
  EXPECT_EQ(tm.CharAt(79, 24), ' ');
  EXPECT_EQ(tm.AttrAt(79, 24), kColourScreenAttr);
  EXPECT_EQ(tm.Row(0), top) << "the screen scrolled";
  EXPECT_EQ(tm.RowTrimmed(24).substr(0, 14), "ALT_1/2:COM1/2");
}

TEST_F(StatusDrawTest, ClippedAtTheRightEdgeOfOtherRows) {
  ActivePort = 0;
  const std::string below = tm.Row(11);
  SetStatusPos(70, 10);
  DrawStatusLine(0, kPortLabelAttr);
  // Ten cells fit from 70 to 79: outside the bottom row the last column is used.
  EXPECT_EQ(tm.Row(10).substr(70, 10), "COM1: 5760");
  EXPECT_EQ(tm.Row(11), below) << "a field wrapped onto the next row";
}

TEST_F(StatusDrawTest, TwoWindowPlacesAtTheStartOfARow) {
  ActivePort = 1;
  SetStatusPos(0, 12);
  DrawStatusLine(0, kPortLabelAttr);
  SetStatusPos(0, 24);
  DrawStatusLine(1, kPortLabelAttr);
  EXPECT_EQ(tm.Row(12).substr(0, 17), "COM1: 57600,N,8,1");
  EXPECT_EQ(tm.Row(24).substr(0, 17), "COM2: 57600,N,8,1");
  EXPECT_EQ(ActivePort, 1);
  ResetStatusPos();
  EXPECT_EQ(StatusCol, ScreenCols - 18);
  EXPECT_EQ(StatusRow, ScreenRows - 1);
}

TEST_F(StatusDrawTest, ValuesNoTableHoldsShowAsQuestionMarks) {
  ActivePort = 0;
  PortSettings.BaudIndex[0] = 10;
  PortSettings.ParityIndex[0] = -1;
  PortSettings.DataBitsIndex[0] = 4;
  PortSettings.StopBitsIndex[0] = 2;
  // The lone question mark is still padded to six cells, so the commas keep their columns.
  DrawStatusLine(0, kPortLabelAttr);
  EXPECT_EQ(tm.Row(24).substr(62, 17), "COM1:     ?,?,?,?");
}

}  // namespace
