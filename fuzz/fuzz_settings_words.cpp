// The words of a settings file line: split, read as numbers, stored into
// fields of the sizes the settings use. The first byte says whether the
// line was cut; the rest is the line, NUL bytes and all.
//
// Checked: a number is only ever taken within its range, and a stored word
// is whole, fits its field and holds no blank or control character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/support/fuzz_machine.h"
#include "terminal/settings_words.h"

namespace {

bool Clean(const char* field) {
  for (const char* c = field; *c != '\0'; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u == 0x7F || u == ' ') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool cut = data[0] & 1;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const WordList words = SplitWords(line, cut);
  if (words.count < 0 || words.count > WordList::kMax) FuzzFail("word count out of range");
  for (int i = 0; i < words.count; ++i) {
    const SettingsWord& word = words.word[i];
    if (word.text.empty()) FuzzFail("an empty word");
    if (word.text.data() < line.data() || word.text.data() + word.text.size() > line.data() + line.size()) {
      FuzzFail("a word outside its line");
    }
    for (const auto& range : {std::pair<long, long>{0, 9}, {-32768, 32767}, {0, 1}}) {
      long value = range.first - 1;
      if (ParseNumber(word, range.first, range.second, &value) &&
          (value < range.first || value > range.second)) {
        FuzzFail("a number taken outside its range");
      }
    }
    for (size_t field_size : {size_t{20}, size_t{40}, size_t{120}}) {
      char field[120];
      std::memset(field, 'k', sizeof field);
      field[field_size - 1] = '\0';
      if (StoreWord(word, field, field_size)) {
        if (!word.whole || std::strlen(field) != word.text.size() || word.text != field || !Clean(field)) {
          FuzzFail("a stored word is not the whole clean word");
        }
      } else if (std::strlen(field) != field_size - 1) {
        FuzzFail("a refused word changed its field");
      }
    }
  }
  return 0;
}
