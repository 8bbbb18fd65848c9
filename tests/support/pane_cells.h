// A tmux pane read cell by cell with its colours and renditions, from the
// text of `capture-pane -e -p -N`: what the user sees, not what the
// program meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Colours as the terminal got them: -1 the terminal's own, 0..255 a palette
// index (SGR 30-37 are 0-7, 90-97 are 8-15, 38;5;N is N).
struct PaneCell {
  char32_t glyph = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
};

using PaneCells = std::vector<std::vector<PaneCell>>;

// Parses the capture into `rows` rows of `cols` cells (short rows padded
// with blanks in the terminal's own colours). tmux carries the rendition
// from one row into the next, so the parser does too.
PaneCells ParseStyledCapture(std::string_view text, int rows, int cols);

// The PC colour (0..15) nearest to entry 16..255 of the standard
// 256-colour palette, by RGB distance.
int PcColourOf256(int index);
// The PC attribute a cell of a 256-colour pane shows; -1 when a colour is
// the terminal's own or not a palette entry from 16 up.
int PcAttributeOf256(const PaneCell& cell);

// The glyphs of cells [col, col + count) of a row, as UTF-8.
std::string CellText(const PaneCells& cells, int row, int col, int count);

}  // namespace e2e
