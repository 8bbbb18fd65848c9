/*
 * Builds the name in one pass over the bytes: letters and digits are copied, separators become
 * '_', and other bytes become a word from Spelled() or a hex code. The flag after_word delays the
 * '_' behind a spelled symbol until a letter or digit follows, so "a!b" gives a_Bang_b and "a!"
 * gives a_Bang.
 */
#include "tests/support/case_name.h"

#include <cctype>
#include <cstdio>

namespace {

const char* Spelled(char c) {
  switch (c) {
    case '!': return "Bang";
    case '?': return "Question";
    case '[': return "LBracket";
    case ']': return "RBracket";
    case '(': return "LParen";
    case ')': return "RParen";
    case '{': return "LBrace";
    case '}': return "RBrace";
    case '<': return "Less";
    case '>': return "Greater";
    case '~': return "Tilde";
    case '^': return "Caret";
    case '=': return "Equals";
    case '+': return "Plus";
    case '*': return "Star";
    case '#': return "Hash";
    case '$': return "Dollar";
    case '%': return "Percent";
    case '&': return "Amp";
    case '|': return "Bar";
    case '\\': return "Backslash";
    case '\'': return "Quote";
    case '"': return "DQuote";
    case ';': return "Semicolon";
    case '@': return "At";
    case '`': return "Backtick";
    default: return nullptr;
  }
}

bool IsSeparator(char c) { return c == ' ' || c == '-' || c == '/' || c == ':' || c == '.' || c == ','; }

}  // namespace

std::string CaseName(std::string_view text) {
  std::string name;
  auto separate = [&name] {
    // Nothing is added to an empty name, so a name never starts with '_'.
    if (!name.empty()) name += '_';
  };
  bool after_word = false;  // a spelled symbol stands apart from what follows
  for (char c : text) {
    // std::isalnum is undefined for negative values, which a plain char from 0x80 up may have.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      if (after_word) separate();
      name += c;
      after_word = false;
      continue;
    }
    if (IsSeparator(c) || c == '_') {
      separate();
      after_word = false;
      continue;
    }
    // A separator just before the symbol has already left its '_', so no second one is added.
    if (!name.empty() && name.back() != '_') separate();
    if (const char* word = Spelled(c)) {
      name += word;
    } else {
      // Exactly enough for 'x', two hex digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", u);
      name += hex;
    }
    after_word = true;
  }
  if (name.empty()) name = "Empty";
  return name;
}
