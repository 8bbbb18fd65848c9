// The real program on the test machine, with the helpers every folder that
// drives it needs: start it, press keys, answer from a port, see what was
// sent, and read the screen as text, attributes or whole cells.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() = default;
  explicit ProgramTest(TestMachineOptions options) : tm(std::move(options)) {}

  // Starts the terminal and lets it run until it waits (it has opened the
  // start port by then).
  void StartTerminal() {
    tm.Start([] { return ZovurMain(); });
    ASSERT_TRUE(tm.RunUntilIdle());
  }

  // One key, and the program runs until it waits again.
  void Press(uint16_t keystroke) {
    tm.Type(keystroke);
    tm.RunUntilIdle();
  }
  void Press(std::initializer_list<uint16_t> keystrokes) {
    for (uint16_t k : keystrokes) Press(k);
  }
  // Plain characters pressed one by one, the program running after each.
  void TypeText(std::string_view text) {
    for (char c : text) Press(static_cast<uint16_t>(static_cast<uint8_t>(c)));
  }
  // Plain characters ('\r' as Enter) typed ahead at once, then one run: the
  // program finds them all in the keyboard buffer.
  void TypeLine(std::string_view text) {
    tm.TypeText(text);
    tm.RunUntilIdle();
  }

  // Bytes from the far end of COM1 (port 0) or COM2 (port 1).
  void FromPeer(int port, std::string_view bytes) {
    tm.Peer(port).Send(bytes);
    tm.RunUntilIdle();
  }
  // Everything the program sent on a port so far.
  std::string Sent(int port = 0) { return tm.Peer(port).SentText(); }

  bool OnScreen(std::string_view text) const {
    return tm.Screen().find(text) != std::string::npos;
  }
  // How often `text` stands on the screen (not overlapping).
  int CountOnScreen(std::string_view text) const {
    const std::string screen = tm.Screen();
    int count = 0;
    for (size_t at = screen.find(text); at != std::string::npos;
         at = screen.find(text, at + text.size())) {
      ++count;
    }
    return count;
  }
  // The last screen row that holds `text` (searched from the bottom), or -1.
  int RowWith(std::string_view text) const {
    for (int row = 24; row >= 0; --row) {
      if (tm.Row(row).find(text) != std::string::npos) return row;
    }
    return -1;
  }
  // The first screen row in [first, last] that holds `text`, or -1.
  int FirstRowWith(std::string_view text, int first = 0, int last = 24) const {
    for (int row = first; row <= last; ++row) {
      if (tm.Row(row).find(text) != std::string::npos) return row;
    }
    return -1;
  }
  // Rows first..last of the screen, trimmed, joined by '|'.
  std::string Rows(int first, int last) const {
    std::string text;
    for (int row = first; row <= last; ++row) {
      if (row != first) text += '|';
      text += tm.RowTrimmed(row);
    }
    return text;
  }

  // Attributes of the cells [column, column + count) of a row, all equal to
  // `attr`.
  ::testing::AssertionResult AttrsAre(int row, int column, int count, uint8_t attr) const {
    for (int c = column; c < column + count; ++c) {
      if (tm.AttrAt(c, row) != attr) {
        return ::testing::AssertionFailure()
               << "cell (" << c << "," << row << ") has attribute 0x" << std::hex
               << int(tm.AttrAt(c, row)) << ", expected 0x" << int(attr);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Every cell (character and attribute) of the screen.
  using Cells = std::array<uint16_t, 80 * 25>;
  Cells Snapshot() const {
    Cells cells{};
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        cells[row * 80 + col] =
            static_cast<uint16_t>(tm.AttrAt(col, row) << 8 | tm.CharAt(col, row));
      }
    }
    return cells;
  }

  TestMachine tm;
};
