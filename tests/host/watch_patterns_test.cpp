// What the user asks to pick out of the controller's output: patterns
// (plain and regular), the highlights' colours and where they fall on the
// screen's rows, and the alerts counted as the bytes arrive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/base/text_pattern.h"
#include "host/logs/alert_watch.h"
#include "host/screen/highlights.h"
#include "tests/support/case_name.h"

namespace {

TextPattern Pattern(const std::string& text) {
  std::string error;
  auto pattern = TextPattern::Parse(text, &error);
  EXPECT_TRUE(pattern) << text << ": " << error;
  return pattern ? *pattern : *TextPattern::Parse("?", &error);
}

struct FindCase {
  const char* name;
  const char* pattern;
  const char* text;
  size_t from;
  long at;  // -1 none
  size_t length;
};

class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, FirstMatchFromThePlaceGiven) {
  const FindCase& c = GetParam();
  auto match = Pattern(c.pattern).Find(c.text, c.from);
  if (c.at < 0) {
    EXPECT_FALSE(match) << match->at;
    return;
  }
  ASSERT_TRUE(match);
  EXPECT_EQ(match->at, static_cast<size_t>(c.at));
  EXPECT_EQ(match->length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Find,
    ::testing::Values(FindCase{"plain as typed", "FAULT", "a fault, a FAULT", 0, 11, 5},
                      FindCase{"plain from a place", "ab", "ab ab", 1, 3, 2},
                      FindCase{"plain not there", "FAULT", "all well", 0, -1, 0},
                      FindCase{"plain slashes alone", "/", "a/b", 0, 1, 1},
                      FindCase{"regex", "/ERR[0-9]+/", "x ERR12 y", 0, 2, 5},
                      FindCase{"regex ignoring case", "/err[0-9]+/i", "x ERR12 y", 0, 2, 5},
                      FindCase{"regex caret only at the start", "/^ab/", "ab ab", 1, -1, 0},
                      FindCase{"regex word edge sees before from", "/\\bcd/", "abcd cd", 2, 5, 2},
                      FindCase{"regex skips empty matches", "/x?y/", "aay", 0, 2, 1},
                      FindCase{"regex of nested stars, no match", "/(a*)*b/", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, -1, 0},
                      FindCase{"regex escaped backslash then a digit", "/\\\\1/", "a\\1", 0, 1, 2}),
    ByName());

TEST(TextPattern, PatternsThatCannotBeUsedAreRefusedWithTheirReason) {
  struct {
    std::string text;
    const char* message_part;
  } cases[] = {{"", "empty"}, {"/(/", "not a regular expression"}, {"/a*/", "matches empty text"},
               {"//", "matches empty text"}, {"/(a)x\\1/", "back-reference"},
               {std::string(300, 'x').c_str(), "longer than 256"}, {"/x{2,18222222222222222222}/", "more than 1000"},
               {"/x{1001}/", "more than 1000"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(TextPattern::Parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << ": " << error;
  }
}

struct AttributeCase {
  const char* name;
  uint8_t cell;
  HighlightStyle style;
  bool mono;
  uint8_t shown;
};

class Attributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(Attributes, AStyleGivesTheCellAReadableAttribute) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(HighlightAttribute(c.cell, c.style, c.mono), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, Attributes,
    ::testing::Values(AttributeCase{"red on the window's black", 0x07, {12, false, false}, false, 0x0C},
                      AttributeCase{"red keeps a blue paper", 0x1F, {12, false, false}, false, 0x1C},
                      AttributeCase{"red on red paper turns the paper black", 0x4F, {12, false, false}, false, 0x0C},
                      AttributeCase{"bold brightens the ink", 0x07, {-1, true, false}, false, 0x0F},
                      AttributeCase{"reverse swaps ink and paper", 0x07, {-1, false, true}, false, 0x70},
                      AttributeCase{"green reversed is a green bar", 0x07, {10, false, true}, false, 0xA0},
                      AttributeCase{"mono colour is bright underline", 0x07, {12, false, false}, true, 0x09},
                      AttributeCase{"mono reverse", 0x07, {12, true, true}, true, 0x70},
                      AttributeCase{"mono bold", 0x07, {-1, true, false}, true, 0x0F}),
    ByName());

TEST(Highlights, StylesAreReadByName) {
  std::string error;
  auto rule = ParseHighlight("/a=b/=Yellow+reverse", &error);
  ASSERT_TRUE(rule) << error;
  EXPECT_EQ(rule->pattern.Source(), "/a=b/");
  EXPECT_EQ(rule->style, (HighlightStyle{14, false, true}));
  for (const char* bad : {"FAULT", "FAULT=", "FAULT=red,", "FAULT=blink"}) {
    EXPECT_FALSE(ParseHighlight(bad, &error)) << bad;
  }
}

// Rows of 80 cells in grey on black with the texts given.
std::vector<uint16_t> Rows(const std::vector<std::string>& texts) {
  std::vector<uint16_t> cells(texts.size() * 80, ' ' | 0x07 << 8);
  for (size_t r = 0; r < texts.size(); ++r) {
    for (size_t c = 0; c < texts[r].size() && c < 80; ++c) cells[r * 80 + c] = static_cast<uint16_t>(texts[r][c] | 0x07 << 8);
  }
  return cells;
}

std::string AttributesOf(const std::vector<uint16_t>& cells, int row, int col, int count) {
  std::string out;
  for (int c = col; c < col + count; ++c) out += std::to_string(cells[static_cast<size_t>(row * 80 + c)] >> 8) + " ";
  return out;
}

TEST(Highlights, AMatchRunsOnIntoTheRowTheWindowWrappedItTo) {
  Highlighter highlighter;
  std::string error;
  highlighter.Add(*ParseHighlight("OVERTEMP=red", &error));
  highlighter.Add(*ParseHighlight("/TEMP/=green", &error));  // later: wins where they overlap
  // Row 0 is full to its last cell, so row 1 goes on with it; row 2 ends
  // short, so "OVER" there and "TEMP" on row 3 are two texts.
  std::vector<uint16_t> cells = Rows({std::string(76, '.') + "OVER", "TEMP sensor", "OVER", "TEMP"});
  highlighter.Apply(cells.data(), 4, false);
  EXPECT_EQ(AttributesOf(cells, 0, 75, 5), "7 12 12 12 12 ");
  EXPECT_EQ(AttributesOf(cells, 1, 0, 5), "10 10 10 10 7 ");
  EXPECT_EQ(AttributesOf(cells, 2, 0, 4), "7 7 7 7 ");
  EXPECT_EQ(AttributesOf(cells, 3, 0, 4), "10 10 10 10 ");
  // The same text again (the next frame, scrolled up a row) looks the same.
  std::vector<uint16_t> again = Rows({"TEMP sensor", "OVER", "TEMP"});
  highlighter.Apply(again.data(), 3, false);
  EXPECT_EQ(AttributesOf(again, 0, 0, 5), "10 10 10 10 7 ");
}

// A watch over the patterns given, and the alerts it saw, in order.
class Alerts : public ::testing::Test {
 protected:
  void Watch(const std::vector<std::string>& patterns) {
    std::vector<TextPattern> parsed;
    for (const std::string& p : patterns) parsed.push_back(Pattern(p));
    watch_ = std::make_unique<AlertWatch>(parsed, [this, patterns](int port, size_t pattern) {
      seen_.push_back("COM" + std::to_string(port + 1) + " " + patterns[pattern]);
    });
  }
  void Feed(int port, const std::string& bytes) {
    watch_->Feed(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::unique_ptr<AlertWatch> watch_;
  std::vector<std::string> seen_;
};

TEST_F(Alerts, EachMatchCountsOnceAsItArrivesWhateverThePieces) {
  Watch({"FAULT"});
  // FAULT in three pieces, then twice in one line, then once on COM2, whose
  // line is its own (COM1's "FAU" and COM2's "LT" make nothing).
  for (const char* piece : {"pump FA", "U", "LT\r\n", "FAULT FAULT\n", "FAU"}) Feed(0, piece);
  Feed(1, "LT FAULT");
  EXPECT_EQ(seen_, (std::vector<std::string>{"COM1 FAULT", "COM1 FAULT", "COM1 FAULT", "COM2 FAULT"}));
  EXPECT_EQ(watch_->Count(0), 4u);
  EXPECT_EQ(watch_->Summary(), "FAULT 4");
}

TEST_F(Alerts, ARegularExpressionIsJudgedWhenItsLineEnds) {
  Watch({"/ERR[0-9]+/"});
  Feed(0, "ERR1");
  Feed(0, "2 and ERR3");
  EXPECT_TRUE(seen_.empty());
  Feed(0, "\r");
  EXPECT_EQ(watch_->Count(0), 2u);  // ERR12 and ERR3, once each
  // A line without an end is judged once it grows long, and goes on.
  Feed(0, std::string(kAlertLineMax - 10, '.') + "ERR7" + std::string(20, '.'));
  EXPECT_EQ(watch_->Count(0), 3u);
  Feed(0, "\n");
  EXPECT_EQ(watch_->Count(0), 3u);
}

}  // namespace
