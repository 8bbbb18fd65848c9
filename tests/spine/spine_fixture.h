// The real program on the test machine, with helpers to press keys, answer
// from a port and read the screen as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class SpineTest : public ::testing::Test {
 protected:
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
  void FromPeer(int port, std::string_view bytes) {
    tm.Peer(port).Send(bytes);
    tm.RunUntilIdle();
  }
  std::string Sent(int port = 0) { return tm.Peer(port).SentText(); }

  bool OnScreen(std::string_view text) const { return tm.Screen().find(text) != std::string::npos; }
  int CountOnScreen(std::string_view text) const {
    const std::string screen = tm.Screen();
    int count = 0;
    for (size_t at = screen.find(text); at != std::string::npos;
         at = screen.find(text, at + text.size())) {
      ++count;
    }
    return count;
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

  TestMachine tm;
};
