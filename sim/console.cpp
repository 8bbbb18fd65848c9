/*
 * Edits one console line byte by byte, appending to `out` what the terminal must show, and signals
 * the finished line to the caller.
 */
#include "sim/console.h"

#include <utility>

bool ConsoleEditor::Type(uint8_t byte, std::string& out) {
  switch (byte) {
    case '\r':
      out += "\r\n";
      return true;
    case '\n':
      return false;
    case 0x08:
    case 0x7F:
      if (!line_.empty()) {
        line_.pop_back();
        out += "\b \b";
      }
      return false;
    default:
      break;
  }
  if (byte < 0x20) return false;
  if (line_.size() >= kConsoleLineMax) {
    out += '\a';
    return false;
  }
  line_ += static_cast<char>(byte);
  out += static_cast<char>(byte);
  return false;
}

// std::exchange leaves line_ empty, ready for the next line.
std::string ConsoleEditor::TakeLine() { return std::exchange(line_, {}); }
