// Words of a settings file line, checked before they reach a field or a
// table: a number must be whole and in range, a text word must fit its field
// and hold no control characters. A word that fails keeps the old value.
#pragma once

#include <cstddef>
#include <string_view>

struct SettingsWord {
  std::string_view text;
  bool whole = true;  // false: the line was cut inside this word
};

// The first words of a line; more are not needed by any line.
struct WordList {
  static constexpr int kMax = 2;
  SettingsWord word[kMax];
  int count = 0;
};

// Splits at blanks and tabs. `cut` says the line did not fit its buffer, so
// a word that reaches the end of the text may be only the start of one. The
// line is taken with its length: a NUL read from the file stays in its word
// (and makes it a word with a control character).
WordList SplitWords(std::string_view line, bool cut);
// A decimal number with an optional sign, the whole word, within first..last.
bool ParseNumber(const SettingsWord& word, long first, long last, long* value);
bool ParseNumber(std::string_view word, long first, long last, long* value);
// Copies the word into a field of `size` bytes when it fits whole and holds
// no control characters; otherwise leaves the field as it was.
bool StoreWord(const SettingsWord& word, char* field, size_t size);
bool StoreWord(std::string_view word, char* field, size_t size);
