// The PC's cells reach the console as they are: colour bits straight
// across, CP437 glyphs as Unicode, the monochrome adapter's few looks.
#include <gtest/gtest.h>

#include "host/screen/win32/console_cells.h"

namespace {

uint16_t Cell(uint8_t character, uint8_t attribute) {
  return static_cast<uint16_t>(attribute << 8 | character);
}

TEST(ConsoleCellsTest, ColourAttributesAreTheConsolesBits) {
  const CHAR_INFO status = ConsoleCell(Cell('C', 0x6E), false);  // yellow on brown
  EXPECT_EQ(status.Char.UnicodeChar, L'C');
  EXPECT_EQ(status.Attributes, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY |
                                   BACKGROUND_RED | BACKGROUND_GREEN);
  EXPECT_EQ(ConsoleCell(Cell('x', 0x07), false).Attributes,
            FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  EXPECT_EQ(ConsoleCell(Cell('x', 0x9F), false).Attributes, 0x9F);  // bright background kept
}

TEST(ConsoleCellsTest, Cp437GlyphsAreShownAsUnicode) {
  EXPECT_EQ(ConsoleCell(Cell(0xB0, 0x07), false).Char.UnicodeChar, 0x2591);  // light shade
  EXPECT_EQ(ConsoleCell(Cell(0xC9, 0x07), false).Char.UnicodeChar, 0x2554);  // double corner
  EXPECT_EQ(ConsoleCell(Cell(0x82, 0x07), false).Char.UnicodeChar, 0x00E9);  // e acute
  EXPECT_EQ(ConsoleCell(Cell(0x00, 0x07), false).Char.UnicodeChar, L' ');
}

TEST(ConsoleCellsTest, MonochromeShowsBlankNormalBrightAndReverse) {
  struct {
    uint8_t pc;
    WORD console;
  } cases[] = {{0x07, 0x07}, {0x0F, 0x0F}, {0x70, 0x70}, {0x00, 0x00},
               {0x01, 0x07}, {0x6E, 0x0F}, {0x88, 0x00}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleCell(Cell('m', c.pc), true).Attributes, c.console) << int(c.pc);
  }
}

}  // namespace
