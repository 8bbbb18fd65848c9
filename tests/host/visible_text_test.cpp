// Outside text on its way to the user's terminal: control characters and
// escape sequences are shown, never acted on; ordinary text, accents and
// symbols included, stays as it was.
#include "host/base/visible_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace {

struct VisibleCase {
  std::string name;
  std::string in;
  std::string out;
};
void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }

class Visible : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(Visible, ShowsControlsAndKeepsText) { EXPECT_EQ(VisibleText(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Visible,
    ::testing::Values(
        VisibleCase{"plain ASCII", "FT232R USB UART (pid 42) \\ ~", "FT232R USB UART (pid 42) \\ ~"},
        VisibleCase{"a title change", "\x1b]2;owned\x07", "\\x1b]2;owned\\x07"},
        VisibleCase{"clear screen and red", "\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
        VisibleCase{"line ends, tab, NUL and DEL", std::string("a\r\n\tb\0c\x7f", 8), "a\\x0d\\x0a\\x09b\\x00c\\x7f"},
        VisibleCase{"accents and symbols", "Müller – 東京 😀", "Müller – 東京 😀"},
        VisibleCase{"an 8-bit CSI byte", "\x9b" "31m", "\\x9b31m"},
        VisibleCase{"a UTF-8 encoded C1 control", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        VisibleCase{"bytes that are not UTF-8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},
        VisibleCase{"an overlong ESC", "\xc0\x9b", "\\xc0\\x9b"}),
    ByName());

}  // namespace
