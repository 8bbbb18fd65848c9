#include "platform/host/screen_style.h"

namespace {

// PC colour order to the ANSI order of terminals (red and blue swapped).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Nearest entries of the 256-colour palette for the PC shades: 0xAA and
// 0x55 components map to cube levels 175 and 95; the greys to the grey ramp.
constexpr int k256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                          240, 63, 83, 87, 203, 207, 227, 231};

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
  if (depth == ColourDepth::k8) return (fg & 7) + 8 * (bg & 7);
  return (fg & 15) + 16 * (bg & 15);
}

CellStyle StyleForAttribute(uint8_t attribute, ColourDepth depth, bool monochrome) {
  CellStyle s;
  int fg = attribute & 0x0F;
  int bg = attribute >> 4 & 0x0F;
  if (monochrome) {
    // Monochrome adapter: 0x00/0x08/0x80/0x88 blank, 0x70 reverse,
    // foreground 1 underlined, bit 3 bright; everything in grey on black.
    fg = 7;
    bg = 0;
    const int low = attribute & 0x77;
    if (low == 0x00) s.invisible = true;
    if (low == 0x70) s.reverse = true;
    if ((attribute & 0x07) == 0x01) s.underline = true;
    s.bold = (attribute & 0x08) != 0;
    if (depth == ColourDepth::k16 || depth == ColourDepth::k256) {
      if (s.bold && !s.reverse) fg = 15;
      s.bold = s.bold && depth == ColourDepth::k8;
    }
  } else if (fg == bg) {
    // Ink and paper alike: the PC shows nothing but the paper. A blank in a
    // pair of that paper looks the same and never needs pair 0, which is
    // the terminal's own colours, not black.
    s.invisible = true;
    fg = (bg & 7) == 0 ? 7 : 0;
    if (depth == ColourDepth::kNone) {
      s.reverse = (bg & 7) != 0;
      fg = 7;
      bg = 0;
    }
  } else if (depth == ColourDepth::kNone) {
    s.reverse = bg != 0 && (bg & 7) != 0;
    s.bold = (fg & 8) != 0;
    fg = 7;
    bg = 0;
  } else if (depth == ColourDepth::k8) {
    s.bold = (fg & 8) != 0;
  }
  s.fg = TerminalColour(fg, depth);
  s.bg = TerminalColour(bg, depth);
  s.pair = PairNumber(fg, bg, depth);
  return s;
}
