// The real program on the test machine with a prepared Zovur.ini in its
// working directory, and helpers to quit and read the file back; keys and
// screen text come from the shared program fixture.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "session/keys.h"
#include "tests/support/program_test.h"

class SettingsTest : public ProgramTest {
 protected:
  explicit SettingsTest(TestMachineOptions options = {}) : ProgramTest(std::move(options)) {}

  std::filesystem::path IniPath() const { return tm.Dir() / "Zovur.ini"; }

  void WriteIni(std::string_view bytes) const {
    std::ofstream out(IniPath(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadIni() const {
    std::ifstream in(IniPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void Quit() {
    tm.Type(key::kAltX);
    tm.RunUntilExit();
  }

  // The 17 cells of the status line at its default place.
  std::string StatusCells() const { return tm.Row(24).substr(62, 17); }
};

// The file a first run writes at ALT_X: start values, no texts, no list.
inline constexpr std::string_view kDefaultIni =
    "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\n";
