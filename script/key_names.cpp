/*
 * Turns a key's spelled name into a 16-bit BIOS keystroke. The lookup works on an upper-cased copy
 * and tries the fixed names first, then peels off at most one modifier prefix and reads what is
 * left as a function key, a letter or a digit. A name that fits none of these gives nullopt, which
 * leaves the message to the caller.
 */
#include "script/key_names.h"

#include <cctype>

namespace {

struct NamedKey {
  const char* name;
  uint16_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"ESC", 0x011B},   {"ENTER", 0x1C0D}, {"CR", 0x1C0D},  {"TAB", 0x0F09},   {"BS", 0x0E08},
    {"BACKSPACE", 0x0E08}, {"SPACE", 0x3920}, {"UP", 0x4800}, {"DOWN", 0x5000},
    {"LEFT", 0x4B00},  {"RIGHT", 0x4D00}, {"PGUP", 0x4900}, {"PGDN", 0x5100}, {"HOME", 0x4700},
    {"END", 0x4F00},   {"INS", 0x5200},   {"DEL", 0x5300},
};

// Scan codes of the letter keys A to Z on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Function key n (1..12): plain, Shift, Ctrl, Alt.
uint16_t FunctionKeyCode(int n, int modifier) {
  // F1 to F10 have consecutive scan codes for each modifier, but F11 and F12 sit in a later block
  // with their own bases. Shift F10 is 0x54 + 9 = 0x5D, giving 0x5D00; Alt F12 is 0x8B + 1 = 0x8C,
  // giving 0x8C00.
  if (n <= 10) {
    static constexpr uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
    return static_cast<uint16_t>((kBase[modifier] + n - 1) << 8);
  }
  static constexpr uint8_t kBase11[4] = {0x85, 0x87, 0x89, 0x8B};
  return static_cast<uint16_t>((kBase11[modifier] + n - 11) << 8);
}

std::optional<int> FunctionNumber(std::string_view text) {
  // A lone F is no function key, so ALT_F and CTRL_F go on to the letter rules in KeyForName.
  if (text.size() < 2 || text[0] != 'F') return std::nullopt;
  int n = 0;
  for (char c : text.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
    // Leaving as soon as the value passes 12 keeps a long run of digits from overflowing n.
    if (n > 12) return std::nullopt;
  }
  // F0 and padded forms such as F01 are refused.
  if (n < 1 || (text[1] == '0')) return std::nullopt;
  return n;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<uint16_t> KeyForName(std::string_view given) {
  std::string name(given);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) return k.code;
  }
  std::string_view rest = name;
  int modifier = 0;
  if (StartsWith(rest, "SHIFT_")) {
    modifier = 1;
    rest.remove_prefix(6);
  } else if (StartsWith(rest, "CTRL_")) {
    modifier = 2;
    rest.remove_prefix(5);
  } else if (StartsWith(rest, "ALT_")) {
    modifier = 3;
    rest.remove_prefix(4);
  }
  if (auto n = FunctionNumber(rest)) return FunctionKeyCode(*n, modifier);
  // Shift is accepted with function keys alone, so SHIFT_A ends here.
  if (rest.size() != 1 || modifier == 1) return std::nullopt;
  const char c = rest[0];
  if (c >= 'A' && c <= 'Z') {
    const uint16_t scan = static_cast<uint16_t>(kLetterScan[c - 'A'] << 8);
    if (modifier == 3) return scan;                                     // ALT_X: 0x2D00
    if (modifier == 2) return static_cast<uint16_t>(scan | (c - 'A' + 1));  // CTRL_C: 0x2E03
    return std::nullopt;
  }
  if (modifier == 3 && c >= '0' && c <= '9') {
    // Alt with the digit row: ALT_1 0x7800 ... ALT_9 0x8000, ALT_0 0x8100.
    return static_cast<uint16_t>((c == '0' ? 0x81 : 0x78 + (c - '1')) << 8);
  }
  return std::nullopt;
}

std::string KeyNameExamples() {
  return "F1..F12, SHIFT_F1, CTRL_F2, ALT_F9, ALT_A..ALT_Z, ALT_0..ALT_9, CTRL_A..CTRL_Z, "
         "ESC, ENTER, TAB, BS, SPACE, UP, DOWN, LEFT, RIGHT, PGUP, PGDN, HOME, END, INS, DEL";
}
