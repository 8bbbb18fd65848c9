// How a PC text attribute looks on the host terminal.
//
// The 16 PC colours keep their order and shades (colour 6 is brown, not
// dark yellow): on a 256-colour terminal each takes the nearest entry of
// the standard 256-colour palette; with 16 colours the terminal's own
// palette in PC order; with 8 colours bright foregrounds are bold and
// bright backgrounds fall back to their dark shade, and a cell whose ink
// and paper would then be one colour gets a stand-in ink that reads on its
// paper (screen_style.cpp says which). Attribute bit 7 is a
// bright background, as with blinking switched off. A monochrome adapter's
// attributes are underline, bright, reverse and invisible.
#pragma once

#include <cstdint>

enum class ColourDepth { kNone, k8, k16, k256 };

struct CellStyle {
  int fg = 7;           // terminal colour index
  int bg = 0;
  int pair = 0;         // colour pair number (fg + bg * colours)
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;  // draw a blank (the PC shows no ink)
};

// The terminal colour index of PC colour 0..15 at `depth`.
int TerminalColour(int pc_colour, ColourDepth depth);
// The colour pair number of PC colours fg, bg at `depth`. Pair 0 (black on
// black) stays the terminal's own colours: no style uses it, since ink and
// paper alike are drawn as a blank on another pair of that paper.
int PairNumber(int pc_fg, int pc_bg, ColourDepth depth);
// How many pairs a depth needs.
int PairsNeeded(ColourDepth depth);

struct PairColours {
  int fg, bg;  // terminal colour indices
  bool operator==(const PairColours&) const = default;
};
// The colours the renderer gives pair `pair` (1 .. PairsNeeded - 1).
PairColours ColoursOfPair(int pair, ColourDepth depth);
CellStyle StyleForAttribute(uint8_t attribute, ColourDepth depth, bool monochrome);
