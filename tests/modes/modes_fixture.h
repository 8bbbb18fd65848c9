// Shared fixture of the mode tests: the real program on the test machine,
// with helpers to press keys and read the screen as text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class ModesTest : public ::testing::Test {
 protected:
  // Starts the terminal and lets it open COM1 (the pushed ALT_1).
  void StartTerminal() {
    tm.Start([] { return ZovurMain(); });
    ASSERT_TRUE(tm.RunUntilIdle());
  }

  void Press(uint16_t keystroke) {
    tm.Type(keystroke);
    tm.RunUntilIdle();
  }
  void Press(std::initializer_list<uint16_t> keystrokes) {
    for (uint16_t k : keystrokes) Press(k);
  }
  void TypeText(std::string_view text) {
    for (char c : text) Press(static_cast<uint16_t>(static_cast<uint8_t>(c)));
  }
  void FromPeer(int port, std::string_view bytes) {
    tm.Peer(port).Send(bytes);
    tm.RunUntilIdle();
  }

  // The last screen row that contains `text`, or -1.
  int RowWith(std::string_view text) const {
    for (int row = 24; row >= 0; --row) {
      if (tm.Row(row).find(text) != std::string::npos) return row;
    }
    return -1;
  }
  int CountOf(std::string_view text) const {
    const std::string screen = tm.Screen();
    int count = 0;
    for (size_t at = screen.find(text); at != std::string::npos;
         at = screen.find(text, at + text.size())) {
      ++count;
    }
    return count;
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
