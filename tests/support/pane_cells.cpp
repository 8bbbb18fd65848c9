/*
 * Turns a styled capture into a grid of cells and maps palette colours back to PC attributes.
 * ParseStyledCapture() walks the text once: a newline moves to the next row, an escape sequence
 * goes through SgrParameters() and ApplySgr() to change the running Rendition, and any other
 * character is decoded and stored with that rendition. PcAttributeOf256() then finds the nearest
 * PC colours of a cell, and CellText() turns glyphs back into UTF-8.
 */
#include "tests/support/pane_cells.h"

#include <cstdlib>
#include <utility>

namespace e2e {
namespace {

// The defaults are also the state that SGR 0 returns to.
struct Rendition {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false, underline = false;
};

// An empty part counts as 0, so an empty body gives {0}, a reset, and "38;5;196" gives {38, 5,
// 196}.
std::vector<int> SgrParameters(std::string_view body) {
  std::vector<int> params;
  size_t start = 0;
  for (;;) {
    size_t end = body.find_first_of(";:", start);
    std::string_view part = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    params.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return params;
}

void ApplySgr(const std::vector<int>& p, Rendition& r) {
  for (size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) {
      r = Rendition{};
    } else if (n == 1) {
      r.bold = true;
    } else if (n == 22) {
      r.bold = false;
    } else if (n == 4) {
      r.underline = true;
    } else if (n == 24) {
      r.underline = false;
    } else if (n == 7) {
      r.reverse = true;
    } else if (n == 27) {
      r.reverse = false;
    } else if (n >= 30 && n <= 37) {
      r.fg = n - 30;
    } else if (n == 39) {
      r.fg = -1;
    } else if (n >= 40 && n <= 47) {
      r.bg = n - 40;
    } else if (n == 49) {
      r.bg = -1;
    } else if (n >= 90 && n <= 97) {
      r.fg = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      r.bg = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (n == 38 ? r.fg : r.bg) = p[i + 2];
      // Skips the two parameters just used; otherwise the index in "38;5;4" would be read again as
      // underline.
      i += 2;
    }
  }
}

// One UTF-8 character at text[i]; advances i.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(text[i++]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // The lead byte keeps its payload bits and each further byte adds six: E2 94 80 gives 0x2, 0x94,
  // then 0x2500. Text that ends early ends the character too.
  char32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
  while (extra-- > 0 && i < text.size()) code = code << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return code;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct Rgb {
  int r, g, b;
};

// The PC's 16 text colours.
constexpr Rgb kPcRgb[16] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
                            {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
                            {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                            {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// Entries 16..255 of the standard 256-colour palette: the 6x6x6 cube and
// the grey ramp.
Rgb Palette256(int index) {
  if (index >= 232) {
    // The ramp runs from 8 at entry 232 to 238 at entry 255.
    int v = 8 + 10 * (index - 232);
    return {v, v, v};
  }
  static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
  // The rest is 36 * red + 6 * green + blue: entry 196 gives 180, so levels 5, 0, 0 and the colour
  // (255, 0, 0).
  int i = index - 16;
  return {kLevel[i / 36], kLevel[i / 6 % 6], kLevel[i % 6]};
}

}  // namespace

// Compares squared distances, which order the same as real ones. Entry 196 is 7225 from PC colour
// 4 and 14450 from colour 12, so it maps to 4.
int PcColourOf256(int index) {
  const Rgb c = Palette256(index);
  int best = 0;
  long best_distance = -1;
  for (int pc = 0; pc < 16; ++pc) {
    long dr = c.r - kPcRgb[pc].r, dg = c.g - kPcRgb[pc].g, db = c.b - kPcRgb[pc].b;
    long d = dr * dr + dg * dg + db * db;
    // A negative distance means nothing has been compared yet. On a tie the lower colour number
    // stays.
    if (best_distance < 0 || d < best_distance) {
      best = pc;
      best_distance = d;
    }
  }
  return best;
}

int PcAttributeOf256(const PaneCell& cell) {
  if (cell.fg < 16 || cell.bg < 16) return -1;
  int fg = PcColourOf256(cell.fg), bg = PcColourOf256(cell.bg);
  // The swap gives the colours as displayed, so foreground 15 on background 1 is 0x1F, but 0xF1
  // when reversed.
  if (cell.reverse) std::swap(fg, bg);
  return fg | bg << 4;
}

PaneCells ParseStyledCapture(std::string_view text, int rows, int cols) {
  // Cells the capture never reaches keep these default blanks.
  PaneCells cells(static_cast<size_t>(rows), std::vector<PaneCell>(static_cast<size_t>(cols)));
  Rendition r;
  int row = 0, col = 0;
  for (size_t i = 0; i < text.size() && row < rows;) {
    const char c = text[i];
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
    } else if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // The first letter ends the sequence. Only 'm' changes the rendition, others are skipped,
      // and a sequence without an end stops the parse.
      size_t end = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string_view::npos) break;
      if (text[end] == 'm') ApplySgr(SgrParameters(text.substr(i + 2, end - i - 2)), r);
      i = end + 1;
    } else {
      const char32_t glyph = DecodeUtf8(text, i);
      // Characters beyond the last column are still decoded, to keep the position in the text
      // right, but not stored.
      if (col < cols) {
        PaneCell& cell = cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
        cell = PaneCell{glyph, r.fg, r.bg, r.bold, r.reverse, r.underline};
      }
      ++col;
    }
  }
  return cells;
}

std::string CellText(const PaneCells& cells, int row, int col, int count) {
  std::string out;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return out;
  const auto& line = cells[static_cast<size_t>(row)];
  // A negative column gives an empty string, and a range past the row's end is cut short.
  for (int c = col; c < col + count && c >= 0 && static_cast<size_t>(c) < line.size(); ++c) {
    AppendUtf8(line[static_cast<size_t>(c)].glyph, out);
  }
  return out;
}

}  // namespace e2e
