// PC attributes and characters as the host terminal shows them.
#include "host/screen/screen_style.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/base/cp437.h"

namespace {

TEST(ScreenStyle, PcColoursKeepTheirOrderOnEveryDepth) {
  // PC order blue, green, cyan, red, magenta, brown, grey; terminals count
  // red before blue.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) {
    EXPECT_EQ(TerminalColour(pc, ColourDepth::k8), ansi[pc]) << pc;
    EXPECT_EQ(TerminalColour(pc, ColourDepth::k16), ansi[pc]) << pc;
    EXPECT_EQ(TerminalColour(pc + 8, ColourDepth::k16), ansi[pc] + 8) << pc;
  }
}

TEST(ScreenStyle, ShadesOn256ColoursAreThePcs) {
  struct Case {
    int pc;
    int index;
  };
  // Brown is the 256-colour cube's #af5f00, not dark yellow.
  for (Case c : {Case{0, 16}, Case{1, 19}, Case{4, 124}, Case{6, 130}, Case{7, 248}, Case{8, 240},
                 Case{14, 227}, Case{15, 231}}) {
    EXPECT_EQ(TerminalColour(c.pc, ColourDepth::k256), c.index) << c.pc;
  }
}

TEST(ScreenStyle, Bit7IsABrightBackground) {
  CellStyle s = StyleForAttribute(0x9F, ColourDepth::k16, false);  // white on bright blue
  EXPECT_EQ(s.fg, 15);
  EXPECT_EQ(s.bg, 12);
  EXPECT_EQ(s.pair, 15 + 16 * 9);
  // With 8 colours: bright foreground is bold, bright background dark.
  s = StyleForAttribute(0x9E, ColourDepth::k8, false);
  EXPECT_TRUE(s.bold);
  EXPECT_EQ(s.fg, 3);
  EXPECT_EQ(s.bg, 4);
}

TEST(ScreenStyle, PairsAreDistinctAndBlackOnBlackIsTheDefault) {
  for (ColourDepth d : {ColourDepth::k8, ColourDepth::k16, ColourDepth::k256}) {
    const int colours = d == ColourDepth::k8 ? 8 : 16;
    std::vector<bool> seen(PairsNeeded(d), false);
    for (int bg = 0; bg < colours; ++bg) {
      for (int fg = 0; fg < colours; ++fg) {
        int p = PairNumber(fg, bg, d);
        ASSERT_LT(p, PairsNeeded(d));
        EXPECT_FALSE(seen[p]);
        seen[p] = true;
      }
    }
    EXPECT_EQ(PairNumber(0, 0, d), 0);
  }
}

TEST(ScreenStyle, MonochromeAttributes) {
  struct Case {
    uint8_t attribute;
    bool invisible, reverse, underline;
  };
  for (Case c : {Case{0x00, true, false, false}, Case{0x07, false, false, false},
                 Case{0x70, false, true, false}, Case{0x01, false, false, true},
                 Case{0x09, false, false, true}, Case{0x0F, false, false, false}}) {
    CellStyle s = StyleForAttribute(c.attribute, ColourDepth::k256, true);
    EXPECT_EQ(s.invisible, c.invisible) << int(c.attribute);
    EXPECT_EQ(s.reverse, c.reverse) << int(c.attribute);
    EXPECT_EQ(s.underline, c.underline) << int(c.attribute);
  }
  EXPECT_EQ(StyleForAttribute(0x0F, ColourDepth::k256, true).fg, 231);  // bright
}

std::string AttributeName(int attribute, ColourDepth depth) {
  char text[48];
  std::snprintf(text, sizeof text, "attribute 0x%02X at depth %d", attribute, static_cast<int>(depth));
  return text;
}

// Every attribute at every colour depth: the paper is the PC's, the pair
// shows the style's colours, and an ink unlike its paper on the PC stays
// unlike it on the terminal (ink like its paper is a blank).
TEST(ScreenStyle, EveryAttributeWithInkUnlikeItsPaperStaysReadable) {
  for (ColourDepth d : {ColourDepth::k8, ColourDepth::k16, ColourDepth::k256}) {
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE(AttributeName(a, d));
      const int fg = a & 15, bg = a >> 4;
      CellStyle s = StyleForAttribute(static_cast<uint8_t>(a), d, false);
      ASSERT_GT(s.pair, 0);
      ASSERT_LT(s.pair, PairsNeeded(d));
      EXPECT_EQ(ColoursOfPair(s.pair, d), (PairColours{s.fg, s.bg}));
      EXPECT_EQ(s.bg, TerminalColour(bg, d));
      EXPECT_FALSE(s.reverse);
      EXPECT_FALSE(s.underline);
      EXPECT_EQ(s.invisible, fg == bg);
      if (fg == bg) continue;
      EXPECT_NE(s.fg, s.bg);
      // Only eight colours need a stand-in, and only where the shades fall
      // together; everywhere else the ink is the PC's.
      const bool falls_together = d == ColourDepth::k8 && (fg & 7) == (bg & 7);
      if (!falls_together) {
        EXPECT_EQ(s.fg, TerminalColour(fg, d));
        EXPECT_EQ(s.bold, d == ColourDepth::k8 && (fg & 8) != 0);
      }
    }
  }
}

TEST(ScreenStyle, EightColourStandInsReadOnTheirPaper) {
  struct Case {
    uint8_t attribute;
    int fg, bg;  // terminal colours
    bool bold;
  };
  for (Case c : {Case{0x6E, 0, 3, false},   // yellow on brown: black on brown
                 Case{0x19, 7, 4, true},    // bright blue on blue: bold white
                 Case{0x91, 7, 4, false},   // blue on bright blue
                 Case{0x7F, 0, 7, false},   // bright white on grey
                 Case{0xF7, 0, 7, false},   // grey on bright white
                 Case{0x08, 7, 0, true},    // dark grey on black
                 Case{0x3B, 7, 6, true}}) { // bright cyan on cyan
    SCOPED_TRACE(AttributeName(c.attribute, ColourDepth::k8));
    CellStyle s = StyleForAttribute(c.attribute, ColourDepth::k8, false);
    EXPECT_EQ(s.fg, c.fg);
    EXPECT_EQ(s.bg, c.bg);
    EXPECT_EQ(s.bold, c.bold);
  }
}

TEST(ScreenStyle, WithoutColourBarsAreReverseAndBrightInkBold) {
  for (int a = 0; a < 256; ++a) {
    SCOPED_TRACE(AttributeName(a, ColourDepth::kNone));
    const int fg = a & 15, bg = a >> 4;
    CellStyle s = StyleForAttribute(static_cast<uint8_t>(a), ColourDepth::kNone, false);
    EXPECT_EQ(s.pair, 0);
    EXPECT_EQ(s.invisible, fg == bg);
    EXPECT_EQ(s.reverse, (bg & 7) != 0);
    EXPECT_EQ(s.bold, (fg & 8) != 0);
  }
}

TEST(ScreenStyle, MonochromeRulesHoldOnEveryDepth) {
  for (ColourDepth d : {ColourDepth::kNone, ColourDepth::k8, ColourDepth::k16, ColourDepth::k256}) {
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE(AttributeName(a, d));
      CellStyle s = StyleForAttribute(static_cast<uint8_t>(a), d, true);
      EXPECT_EQ(s.invisible, (a & 0x77) == 0x00);
      EXPECT_EQ(s.reverse, (a & 0x77) == 0x70);
      EXPECT_EQ(s.underline, (a & 0x07) == 0x01);
      const bool bright = (a & 0x08) != 0;
      if (d == ColourDepth::kNone) {
        EXPECT_EQ(s.bold, bright);
        continue;
      }
      // Grey on black; brightness as bold or as the bright white.
      EXPECT_EQ(s.bg, TerminalColour(0, d));
      EXPECT_TRUE(s.fg == TerminalColour(7, d) || s.fg == TerminalColour(15, d));
      const bool shown_bright = d == ColourDepth::k8 ? s.bold : s.fg == TerminalColour(15, d);
      if (!s.reverse) {
        EXPECT_EQ(shown_bright, bright);
      }
      EXPECT_EQ(ColoursOfPair(s.pair, d), (PairColours{s.fg, s.bg}));
    }
  }
}

TEST(Cp437, GlyphsOfTheControlCodesBoxesAndUpperHalf) {
  struct Case {
    uint8_t code;
    char32_t glyph;
  };
  for (Case c : {Case{0x00, U' '}, Case{0x01, U'\u263A'}, Case{0x0D, U'\u266A'},
                 Case{0x1B, U'\u2190'}, Case{0x41, U'A'}, Case{0x7F, U'\u2302'},
                 Case{0x80, U'\u00C7'}, Case{0x9C, U'\u00A3'}, Case{0xB0, U'\u2591'},
                 Case{0xC4, U'\u2500'}, Case{0xC9, U'\u2554'}, Case{0xDB, U'\u2588'},
                 Case{0xE1, U'\u00DF'}, Case{0xFE, U'\u25A0'}, Case{0xFF, U' '}}) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << int(c.code);
  }
}

TEST(Cp437, TypedCharactersMapBack) {
  for (int code = 0x80; code < 0xFF; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(UnicodeToCp437(U'x'), 'x');
  EXPECT_EQ(UnicodeToCp437(U'\u4E2D'), 0);  // no PC glyph: nothing typed
}

}  // namespace
