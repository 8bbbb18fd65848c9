#include "host/screen/screen_style.h"

namespace {

// PC colour order to the ANSI order of terminals (red and blue swapped).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Nearest entries of the 256-colour palette for the PC shades: 0xAA and
// 0x55 components map to cube levels 175 and 95; the greys to the grey ramp.
constexpr int k256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                          240, 63, 83, 87, 203, 207, 227, 231};

constexpr int kBlack = 0;
constexpr int kBrown = 6;
constexpr int kGrey = 7;
constexpr int kBrightWhite = 15;

int Colours(ColourDepth depth) { return depth == ColourDepth::k8 ? 8 : 16; }

void SetColours(CellStyle& s, int pc_fg, int pc_bg, ColourDepth depth) {
  s.fg = TerminalColour(pc_fg, depth);
  s.bg = TerminalColour(pc_bg, depth);
  s.pair = PairNumber(pc_fg, pc_bg, depth);
}

// A monochrome adapter: 0x00/0x08/0x80/0x88 blank, 0x70 reverse,
// foreground 1 underlined, bit 3 bright; everything in grey on black.
CellStyle MonochromeStyle(uint8_t attribute, ColourDepth depth) {
  CellStyle s;
  const int low = attribute & 0x77;
  s.invisible = low == 0x00;
  s.reverse = low == 0x70;
  s.underline = (attribute & 0x07) == 0x01;
  const bool bright = (attribute & 0x08) != 0;
  int fg = kGrey;
  if (depth == ColourDepth::k16 || depth == ColourDepth::k256) {
    if (bright && !s.reverse) fg = kBrightWhite;
  } else {
    s.bold = bright;
  }
  if (depth != ColourDepth::kNone) SetColours(s, fg, kBlack, depth);
  return s;
}

// No colour at all: a bar of any paper but black (and dark grey) in
// reverse, a bright ink bold.
CellStyle NoColourStyle(int fg, int bg) {
  CellStyle s;
  s.reverse = (bg & 7) != 0;
  s.bold = (fg & 8) != 0;
  s.invisible = fg == bg;
  return s;
}

// Eight colours have no bright shades: a bright ink is bold, a bright
// paper falls back to its dark shade. So a bright ink over its own dark
// paper (yellow on brown, 0x6E) or a dark ink over its bright paper would
// be ink and paper of one colour. Such a cell keeps its paper and takes a
// stand-in ink that reads on it: black on the light papers (brown, which
// many terminals show as yellow, and grey), white on the others, bold
// when the PC's ink is bright and the stand-in is white.
void EightColourStandIn(int& fg, int bg, bool& bold) {
  if ((fg & 7) != (bg & 7) || fg == bg) return;
  const int paper = bg & 7;
  const bool light = paper == kBrown || paper == kGrey;
  fg = light ? kBlack : kGrey;
  bold = bold && !light;
}

}  // namespace

int TerminalColour(int pc, ColourDepth depth) {
  pc &= 15;
  switch (depth) {
    case ColourDepth::k256: return k256[pc];
    case ColourDepth::k16: return kAnsi[pc & 7] + (pc & 8);
    default: return kAnsi[pc & 7];
  }
}

int PairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k256:
    case ColourDepth::k16: return 256;
    case ColourDepth::k8: return 64;
    default: return 1;
  }
}

int PairNumber(int fg, int bg, ColourDepth depth) {
  if (depth == ColourDepth::kNone) return 0;
  const int colours = Colours(depth);
  return (fg & (colours - 1)) + colours * (bg & (colours - 1));
}

PairColours ColoursOfPair(int pair, ColourDepth depth) {
  const int colours = Colours(depth);
  return {TerminalColour(pair % colours, depth), TerminalColour(pair / colours % colours, depth)};
}

CellStyle StyleForAttribute(uint8_t attribute, ColourDepth depth, bool monochrome) {
  if (monochrome) return MonochromeStyle(attribute, depth);
  int fg = attribute & 0x0F;
  int bg = attribute >> 4 & 0x0F;
  if (depth == ColourDepth::kNone) return NoColourStyle(fg, bg);
  CellStyle s;
  if (fg == bg) {
    // Ink and paper alike: the PC shows nothing but the paper. A blank in
    // another pair of that paper looks the same and never needs pair 0.
    s.invisible = true;
    fg = (bg & 7) == kBlack ? kGrey : kBlack;
  } else if (depth == ColourDepth::k8) {
    s.bold = (fg & 8) != 0;
    EightColourStandIn(fg, bg, s.bold);
  }
  SetColours(s, fg, bg, depth);
  return s;
}
