/*
 * Splits a settings line into at most two words and checks each before it is stored. SplitWords
 * marks a word that a cut line may have shortened, and the SettingsWord overloads refuse it before
 * the string_view overloads see its text. Output is written only after the checks pass.
 */
#include "terminal/settings_words.h"

#include <charconv>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

WordList SplitWords(std::string_view line, bool cut) {
  WordList list;
  size_t at = 0;
  while (list.count < WordList::kMax) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    const size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    list.word[list.count].text = line.substr(start, at - start);
    // With "12 345" cut, 12 stays whole because a blank ends it, while 345 does not.
    list.word[list.count].whole = !(cut && at == line.size());
    ++list.count;
  }
  return list;
}

bool ParseNumber(std::string_view word, long first, long last, long* value) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    // from_chars takes a minus but no plus, so without this test "+-5" would pass as -5.
    if (word.empty() || word.front() == '-') return false;
  }
  if (word.empty()) return false;
  long parsed = 0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, parsed);
  if (error != std::errc() || stop != end || parsed < first || parsed > last) return false;
  *value = parsed;
  return true;
}

bool ParseNumber(const SettingsWord& word, long first, long last, long* value) {
  return word.whole && ParseNumber(word.text, first, last, value);
}

bool StoreWord(std::string_view word, char* field, size_t size) {
  // Size 0 is tested first because size - 1 would wrap around.
  if (size == 0 || word.size() > size - 1) return false;
  for (char c : word) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  std::memcpy(field, word.data(), word.size());
  field[word.size()] = '\0';
  return true;
}

bool StoreWord(const SettingsWord& word, char* field, size_t size) {
  return word.whole && StoreWord(word.text, field, size);
}
