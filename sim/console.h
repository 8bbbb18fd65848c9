// The controller console's line editor: typed characters are echoed, BS or
// DEL takes back the last one (the screen gets BS, blank, BS), CR ends the
// line. LF is ignored so terminals that send CR LF work; other control
// characters are dropped; a full line rings the bell instead of growing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kConsoleLineMax = 126;

class ConsoleEditor {
 public:
  // One typed byte; true when it ended a line (take it with TakeLine).
  bool Type(uint8_t byte, std::string& out);
  std::string TakeLine();
  bool Empty() const { return line_.empty(); }

 private:
  std::string line_;
};
