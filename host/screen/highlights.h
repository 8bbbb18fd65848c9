// Highlights: text of the controller's that the user wants to stand out,
// recoloured wherever it shows (the terminal windows and the history view),
// by the host and never in video memory.
//
// A rule is PATTERN=STYLE (text_pattern.h; the last '=' ends the pattern):
// the style is a colour (red, green, yellow, blue, magenta, cyan, white),
// bold, reverse, or several of them joined by ',' or '+' (red,bold). The
// style becomes a PC attribute, so the screen's own rules on terminals of
// 8 colours, without colour and with --mono keep it readable: a colour is
// the bright ink of that colour on the cell's paper (a paper of the ink's
// own colour turns black), bold the bright shade of the ink, reverse ink and
// paper swapped; a monochrome adapter shows a colour as bright underlined
// text and reverse as reverse.
//
// A row whose last cell holds a character continues on the next row (the
// window wrapped it), so a match may run from one row into the next. Where
// two rules match the same text, the one given later wins. The matches of
// a run of rows are kept for the next frame, so a screen that scrolls costs
// a search only for its new rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/base/text_pattern.h"

struct HighlightStyle {
  int colour = -1;  // the PC colour of the ink (9..15), -1 keeps the ink
  bool bold = false;
  bool reverse = false;
  bool operator==(const HighlightStyle&) const = default;
};

struct HighlightRule {
  TextPattern pattern;
  HighlightStyle style;
};

// "PATTERN=STYLE" as --highlight takes it; nullopt and a message otherwise.
std::optional<HighlightRule> ParseHighlight(std::string_view spec, std::string* error);
// The attribute a highlighted cell of `attribute` takes.
uint8_t HighlightAttribute(uint8_t attribute, const HighlightStyle& style, bool monochrome);

class Highlighter {
 public:
  void Add(HighlightRule rule) { rules_.push_back(std::move(rule)); }
  bool Empty() const { return rules_.empty(); }
  size_t size() const { return rules_.size(); }
  // Recolours the matches in `count` rows of 80 cells from `cells`.
  void Apply(uint16_t* cells, int count, bool monochrome) const;

 private:
  struct Span {
    uint16_t at, length;
    uint8_t rule;
  };
  const std::vector<Span>& SpansOf(const std::string& text) const;

  std::vector<HighlightRule> rules_;
  mutable std::unordered_map<std::string, std::vector<Span>> spans_;
};

struct ScreenImage;
// The highlights over the controller's text of a picture of the PC screen:
// the rows of its terminal windows (the status lines are the program's).
void HighlightWindows(const Highlighter& highlighter, ScreenImage* image);
