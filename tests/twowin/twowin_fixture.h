// Shared fixture of the two-window and image download tests: the real
// program on the test machine, with helpers to press keys, answer from a
// port and read the screen as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "terminal/keys.h"
#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class TwoWinTest : public ::testing::Test {
 protected:
  // Screen rows of the two-window layout with 25 rows.
  static constexpr int kCom1Top = 0;
  static constexpr int kCom1Status = 12;
  static constexpr int kCom2Top = 13;
  static constexpr int kCom2Bottom = 23;
  static constexpr int kCom2Status = 24;

  // Starts the terminal and lets it open COM1 (the pushed ALT_1).
  void StartTerminal() {
    tm.Start([] { return ZovurMain(); });
    ASSERT_TRUE(tm.RunUntilIdle());
  }
  // The terminal, then two-window mode entered from COM1 or COM2.
  void StartTwoWindows(int fromPort = 1) {
    StartTerminal();
    if (fromPort == 2) Press(key::kAlt2);
    Press(key::kCtrlF2);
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
  // Bytes from the controller on COM1 (port 0) or COM2 (port 1).
  void FromPeer(int port, std::string_view bytes) {
    tm.Peer(port).Send(bytes);
    tm.RunUntilIdle();
  }
  std::string Sent(int port) { return tm.Peer(port).SentText(); }

  // The first screen row in [first, last] that contains `text`, or -1.
  int RowWith(std::string_view text, int first = 0, int last = 24) const {
    for (int row = first; row <= last; ++row) {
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

  TestMachine tm;
};
