// A pattern the user gives to pick out what the controller says (the
// highlights and alerts): plain text, found as typed, or a regular
// expression when written between slashes, /.../ (with a trailing i,
// /.../i, letter case is ignored). Regular expressions are the standard
// library's ECMAScript grammar, so Linux and Windows read them alike.
//
// A pattern that can match nothing at all (an empty text, /x*/) would match
// everywhere and is refused when it is read. A regular expression is run
// by the library's breadth-first matcher, whose time grows with the text
// and the pattern but never explodes (/(a*)*b/ on a row of a's included),
// so a pattern cannot freeze the screen; back-references, which only a
// backtracking matcher can follow, are refused, and so is a pattern longer
// than kMaxPatternLength.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

inline constexpr size_t kMaxPatternLength = 256;

class TextPattern {
 public:
  // Reads `text`; nullopt and a message naming what is wrong otherwise.
  static std::optional<TextPattern> Parse(std::string_view text, std::string* error);

  struct Match {
    size_t at = 0;
    size_t length = 0;  // never 0
  };
  // The first match that starts at or after `from`; nullopt when none.
  std::optional<Match> Find(std::string_view text, size_t from = 0) const;
  // The pattern as it was written.
  const std::string& Source() const { return source_; }
  bool IsRegex() const { return regex_ != nullptr; }

 private:
  std::string source_;
  std::string plain_;
  std::shared_ptr<const std::regex> regex_;
};
