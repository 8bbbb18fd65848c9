/*
 * Turns PATTERN=STYLE arguments into rules and recolours the screen cells they match.
 * HighlightWindows picks the windows on show, Apply joins wrapped rows into one text, SpansOf
 * finds the matches or takes them from its cache, and HighlightAttribute works out each cell's new
 * attribute. Only the attribute byte of a cell changes, so the characters stay as they were.
 */
#include "host/screen/highlights.h"

#include <utility>

#include "host/screen/pc_windows.h"
#include "host/screen/posix/screen_renderer.h"

namespace {

constexpr int kCols = 80;
// Rows of matches kept between frames: a few screens' worth.
constexpr size_t kKeptTexts = 256;

struct StyleWord {
  const char* name;
  int colour;
};
// The bright shades: readable on the black paper of the terminal windows.
constexpr StyleWord kColours[] = {{"red", 12},     {"green", 10}, {"yellow", 14}, {"blue", 9},
                                  {"magenta", 13}, {"cyan", 11},  {"white", 15}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool ParseStyle(std::string_view words, HighlightStyle* style, std::string* error) {
  const std::string known = "red, green, yellow, blue, magenta, cyan, white, bold or reverse";
  if (words.empty()) {
    *error = "no colour after '='; give " + known;
    return false;
  }
  size_t at = 0;
  // The test is <= so that a trailing separator still yields a word: "red," gives "red" and then
  // an empty one, which is refused as unknown.
  while (at <= words.size()) {
    size_t end = words.find_first_of(",+", at);
    if (end == std::string_view::npos) end = words.size();
    const std::string word = Lower(words.substr(at, end - at));
    at = end + 1;
    if (word == "bold") {
      style->bold = true;
      continue;
    }
    if (word == "reverse") {
      style->reverse = true;
      continue;
    }
    bool found = false;
    for (const StyleWord& c : kColours) {
      if (word != c.name) continue;
      // Any second colour is refused, even the same one again; bold and reverse may repeat.
      if (style->colour >= 0) {
        *error = "two colours in '" + std::string(words) + "'; give one, with bold or reverse if you like";
        return false;
      }
      style->colour = c.colour;
      found = true;
    }
    if (!found) {
      *error = "unknown colour '" + word + "'; give " + known;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<HighlightRule> ParseHighlight(std::string_view spec, std::string* error) {
  // Splitting at the last '=' lets the pattern hold one itself: "A=B=red" looks for "A=B".
  const size_t eq = spec.rfind('=');
  if (eq == std::string_view::npos) {
    *error = "'" + std::string(spec) + "' has no colour; write PATTERN=COLOUR, for example FAULT=red";
    return std::nullopt;
  }
  HighlightStyle style;
  if (!ParseStyle(spec.substr(eq + 1), &style, error)) return std::nullopt;
  auto pattern = TextPattern::Parse(spec.substr(0, eq), error);
  if (!pattern) return std::nullopt;
  return HighlightRule{std::move(*pattern), style};
}

uint8_t HighlightAttribute(uint8_t attribute, const HighlightStyle& style, bool monochrome) {
  if (monochrome) {
    // The adapter's looks: reverse, bright, underline.
    if (style.reverse) return 0x70;
    if (style.colour >= 0) return 0x09;
    return static_cast<uint8_t>(attribute | (style.bold ? 0x08 : 0));
  }
  int ink = attribute & 0x0F;
  int paper = attribute >> 4 & 0x0F;
  if (style.colour >= 0) ink = style.colour;
  if (style.bold) ink |= 8;
  // Swapped after bold, so the brightness moves to the paper: 0x07 with bold and reverse becomes
  // 0xF0.
  if (style.reverse) std::swap(ink, paper);
  // The brightness bit is left out of the comparison, since two shades of one colour read badly
  // together. Blue (9) on a 0x1E cell would be 9 on 1, so the paper turns 0 and the result is
  // 0x09; black or dark grey ink gets paper 7 instead.
  if ((ink & 7) == (paper & 7)) paper = (ink & 7) == 0 ? 7 : 0;
  return static_cast<uint8_t>(paper << 4 | ink);
}

// The reference points into the cache and holds only until a later call empties it, so Apply
// finishes with one run before asking for the next.
const std::vector<Highlighter::Span>& Highlighter::SpansOf(const std::string& text) const {
  if (auto it = spans_.find(text); it != spans_.end()) return it->second;
  // A full cache is dropped whole, before the new entry goes in, so the entry returned is never
  // the one removed.
  if (spans_.size() >= kKeptTexts) spans_.clear();
  std::vector<Span> spans;
  for (size_t rule = 0; rule < rules_.size(); ++rule) {
    for (size_t from = 0;;) {
      auto match = rules_[rule].pattern.Find(text, from);
      if (!match) break;
      spans.push_back({static_cast<uint16_t>(match->at), static_cast<uint16_t>(match->length),
                       static_cast<uint8_t>(rule)});
      // The search resumes behind the match, so matches of one rule do not overlap: 5 characters
      // at 10 continue at 15.
      from = match->at + match->length;
    }
  }
  return spans_.emplace(text, std::move(spans)).first->second;
}

void Highlighter::Apply(uint16_t* cells, int count, bool monochrome) const {
  if (rules_.empty()) return;
  std::string text;
  for (int first = 0; first < count;) {
    // A run of rows the window wrapped: each but the last ends in a character.
    int last = first;
    // The run stops at the last row given, so a match cannot reach past the window.
    while (last + 1 < count) {
      const uint8_t end = static_cast<uint8_t>(cells[last * kCols + kCols - 1]);
      if (end == ' ' || end == 0) break;
      ++last;
    }
    uint16_t* run = cells + first * kCols;
    const size_t length = static_cast<size_t>(last - first + 1) * kCols;
    text.resize(length);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(run[i] & 0xFF);
    for (const Span& span : SpansOf(text)) {
      const HighlightStyle& style = rules_[span.rule].style;
      for (size_t i = span.at; i < size_t{span.at} + span.length && i < length; ++i) {
        // The attribute is read back from the cell, so overlapping rules build on each other in
        // the order given: red followed by a bold-only rule stays red.
        const uint8_t attribute = HighlightAttribute(static_cast<uint8_t>(run[i] >> 8), style, monochrome);
        run[i] = static_cast<uint16_t>(attribute << 8 | (run[i] & 0xFF));
      }
    }
    first = last + 1;
  }
}

void HighlightWindows(const Highlighter& highlighter, ScreenImage* image) {
  if (highlighter.Empty()) return;
  const bool two = ShowsTwoWindows(*image);
  for (PcWindow w : {PcWindow::kFullScreen, PcWindow::kUpper, PcWindow::kLower}) {
    // Skips the full screen when two windows show, and both halves when they do not.
    if ((w == PcWindow::kFullScreen) == two) continue;
    const PcWindowRows rows = RowsOf(w);
    highlighter.Apply(image->cells + rows.top * kCols, rows.bottom - rows.top + 1, image->monochrome);
  }
}
