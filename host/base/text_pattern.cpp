#include "host/base/text_pattern.h"

namespace {

// Whether the expression holds a back-reference (\1 .. \9 outside a class
// of characters; an escaped backslash is no escape).
bool HasBackReference(std::string_view body) {
  bool in_class = false;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      if (!in_class && body[i + 1] >= '1' && body[i + 1] <= '9') return true;
      ++i;
    } else if (body[i] == '[') {
      in_class = true;
    } else if (body[i] == ']') {
      in_class = false;
    }
  }
  return false;
}

// Whether a repeat count ({n}, {n,}, {n,m}) is over kMaxRepeat: a long
// one overflows the library's reading of it, and a large one builds a
// matcher too big to run on every row.
constexpr long kMaxRepeat = 1000;
bool RepeatTooLarge(std::string_view body) {
  bool in_class = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '{' && !in_class) {
      long value = 0;
      for (size_t j = i + 1; j < body.size() && body[j] != '}'; ++j) {
        if (body[j] == ',') {
          value = 0;
        } else if (body[j] >= '0' && body[j] <= '9') {
          value = value * 10 + (body[j] - '0');
          if (value > kMaxRepeat) return true;
        } else {
          break;
        }
      }
    }
  }
  return false;
}

}  // namespace

std::optional<TextPattern> TextPattern::Parse(std::string_view text, std::string* error) {
  TextPattern pattern;
  pattern.source_ = std::string(text);
  if (text.size() > kMaxPatternLength) {
    *error = "the pattern is longer than " + std::to_string(kMaxPatternLength) + " characters";
    return std::nullopt;
  }
  const bool ignore_case = text.size() >= 3 && text.front() == '/' && text.ends_with("/i");
  const bool regex = ignore_case || (text.size() >= 2 && text.front() == '/' && text.back() == '/');
  if (!regex) {
    if (text.empty()) {
      *error = "the pattern is empty; give the text to look for";
      return std::nullopt;
    }
    pattern.plain_ = std::string(text);
    return pattern;
  }
  const std::string_view body = text.substr(1, text.size() - (ignore_case ? 3 : 2));
  if (HasBackReference(body)) {
    *error = "'" + pattern.source_ + "' holds a back-reference (\\1 ...), which is not taken: it could make a "
             "search take for ever";
    return std::nullopt;
  }
  if (RepeatTooLarge(body)) {
    *error = "'" + pattern.source_ + "' repeats more than " + std::to_string(kMaxRepeat) +
             " times ({n}); give a smaller count";
    return std::nullopt;
  }
  auto flags = std::regex::ECMAScript | std::regex::optimize;
  if (ignore_case) flags |= std::regex::icase;
#ifdef __GLIBCXX__
  // The breadth-first matcher: time polynomial in the text, whatever the
  // pattern (the library's default backtracks).
  flags |= std::regex_constants::__polynomial;
#endif
  try {
    pattern.regex_ = std::make_shared<const std::regex>(body.begin(), body.end(), flags);
  } catch (const std::regex_error& e) {
    *error = "'" + pattern.source_ + "' is not a regular expression (" + e.what() + ")";
    return std::nullopt;
  }
  if (std::regex_search("", *pattern.regex_)) {
    *error = "'" + pattern.source_ + "' matches empty text, so it would match everywhere";
    return std::nullopt;
  }
  return pattern;
}

std::optional<TextPattern::Match> TextPattern::Find(std::string_view text, size_t from) const {
  if (from > text.size()) return std::nullopt;
  if (!regex_) {
    const size_t at = text.find(plain_, from);
    if (at == std::string_view::npos) return std::nullopt;
    return Match{at, plain_.size()};
  }
  // What comes before `from` still counts for ^, \b and look-behinds.
  auto flags = from > 0 ? std::regex_constants::match_prev_avail : std::regex_constants::match_default;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  for (const char* at = begin + from; at <= end;) {
    std::cmatch m;
    if (!std::regex_search(at, end, m, *regex_, flags)) return std::nullopt;
    const size_t start = static_cast<size_t>(m[0].first - begin);
    if (m.length(0) > 0) return Match{start, static_cast<size_t>(m.length(0))};
    // An empty match (a lone \b, say): look again from the next character.
    if (m[0].first >= end) return std::nullopt;
    at = m[0].first + 1;
    flags = std::regex_constants::match_prev_avail;
  }
  return std::nullopt;
}
