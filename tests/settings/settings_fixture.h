// The real program on the test machine with a prepared Zovur.ini in its
// working directory, and helpers to type, quit and read the file back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "terminal/keys.h"
#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class SettingsTest : public ::testing::Test {
 protected:
  explicit SettingsTest(TestMachineOptions options = {}) : tm(options) {}

  std::filesystem::path IniPath() const { return tm.Dir() / "Zovur.ini"; }

  void WriteIni(std::string_view bytes) const {
    std::ofstream out(IniPath(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadIni() const {
    std::ifstream in(IniPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts the terminal and lets it load the file and open the start port.
  void StartTerminal() {
    tm.Start([] { return ZovurMain(); });
    ASSERT_TRUE(tm.RunUntilIdle());
  }
  void Press(uint16_t keystroke) {
    tm.Type(keystroke);
    tm.RunUntilIdle();
  }
  // Plain characters, '\r' as Enter.
  void TypeLine(std::string_view text) {
    tm.TypeText(text);
    tm.RunUntilIdle();
  }
  void Quit() {
    tm.Type(key::kAltX);
    tm.RunUntilExit();
  }

  bool ScreenHas(std::string_view text) const {
    return tm.Screen().find(text) != std::string::npos;
  }
  // The row that holds `text`, searched from the bottom; -1 when none.
  int RowWith(std::string_view text) const {
    for (int row = 24; row >= 0; --row) {
      if (tm.Row(row).find(text) != std::string::npos) return row;
    }
    return -1;
  }
  // The 17 cells of the status line at its default place.
  std::string StatusCells() const { return tm.Row(24).substr(62, 17); }

  TestMachine tm;
};

// The file a first run writes at ALT_X: start values, no texts, no list.
inline constexpr std::string_view kDefaultIni =
    "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\n";
