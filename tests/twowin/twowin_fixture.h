// Shared fixture of the two-window and image download tests: the real
// program on the test machine (with the shared program helpers), the rows of
// the two-window layout and a start straight into two-window mode.
#pragma once

#include "session/keys.h"
#include "tests/support/program_test.h"

class TwoWinTest : public ProgramTest {
 protected:
  // Screen rows of the two-window layout with 25 rows.
  static constexpr int kCom1Top = 0;
  static constexpr int kCom1Status = 12;
  static constexpr int kCom2Top = 13;
  static constexpr int kCom2Bottom = 23;
  static constexpr int kCom2Status = 24;

  // The terminal, then two-window mode entered from COM1 or COM2.
  void StartTwoWindows(int fromPort = 1) {
    StartTerminal();
    if (fromPort == 2) Press(key::kAlt2);
    Press(key::kCtrlF2);
  }
};
