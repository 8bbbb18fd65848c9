#include "platform/host/screen_renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <curses.h>

#include "platform/host/cp437.h"
#include "platform/host/screen_style.h"

namespace {

// ncurses knows COLORS and COLOR_PAIRS only once start_color() has run.
ColourDepth StartColours() {
  if (!has_colors() || start_color() != OK) return ColourDepth::kNone;
  if (COLORS >= 256 && COLOR_PAIRS >= PairsNeeded(ColourDepth::k256)) return ColourDepth::k256;
  if (COLORS >= 16 && COLOR_PAIRS >= PairsNeeded(ColourDepth::k16)) return ColourDepth::k16;
  if (COLORS >= 8 && COLOR_PAIRS >= PairsNeeded(ColourDepth::k8)) return ColourDepth::k8;
  return ColourDepth::kNone;
}

// Pair fg + bg * colours for every pair but 0, which stays the terminal's
// own colours (the notice and the spare cells use it); no PC cell needs it.
void SetUpPairs(ColourDepth depth) {
  if (depth == ColourDepth::kNone) return;
  // Pair 0 as the terminal's own colours: otherwise ncurses takes them for
  // white on black and leaves out a change to white (or to black), and the
  // terminal shows its own colour there.
  use_default_colors();
  // On a 16-colour terminal whose palette can be changed, colour 3 becomes
  // the PC's brown (ncurses puts the palette back when it ends).
  if (depth == ColourDepth::k16 && can_change_color()) init_color(COLOR_YELLOW, 667, 333, 0);
  for (int pair = 1; pair < PairsNeeded(depth); ++pair) {
    PairColours colours = ColoursOfPair(pair, depth);
    init_pair(static_cast<short>(pair), static_cast<short>(colours.fg), static_cast<short>(colours.bg));
  }
}

bool TerminalHasTitle() {
  const char* term = std::getenv("TERM");
  if (!term) return false;
  for (const char* prefix : {"xterm", "screen", "tmux", "rxvt", "alacritty", "foot", "kitty", "vte", "gnome", "konsole"}) {
    if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

ScreenRenderer::ScreenRenderer() {
  ColourDepth depth = StartColours();
  SetUpPairs(depth);
  depth_ = static_cast<int>(depth);
  title_supported_ = TerminalHasTitle();
  Resize(LINES, COLS);
}

void ScreenRenderer::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
  notice_shown_ = false;
  status_valid_ = false;
}

void ScreenRenderer::SetTop(int rows) {
  if (rows == top_) return;
  top_ = rows;
  valid_ = false;
  notice_shown_ = false;
  status_valid_ = false;
}

void ScreenRenderer::DrawCell(int row, int col, uint16_t cell, bool monochrome) {
  const ColourDepth depth = static_cast<ColourDepth>(depth_);
  CellStyle style = StyleForAttribute(static_cast<uint8_t>(cell >> 8), depth, monochrome);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  wchar_t glyph[2] = {style.invisible ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(cell))),
                      L'\0'};
  cchar_t cc;
  setcchar(&cc, glyph, attrs, static_cast<short>(style.pair), nullptr);
  mvadd_wch(row, col, &cc);
}

void ScreenRenderer::DrawStatus(const std::string& status) {
  if (status_valid_ && status == status_shown_) return;
  status_valid_ = true;
  status_shown_ = status;
  if (rows_ > top_ + kScreenRows) {
    const ColourDepth depth = static_cast<ColourDepth>(depth_);
    attr_t attrs = status.empty() ? A_NORMAL : A_BOLD;
    short pair = static_cast<short>(PairNumber(status.empty() ? 7 : 15, status.empty() ? 0 : 4, depth));
    move(top_ + kScreenRows, 0);
    clrtoeol();
    if (!status.empty()) {
      attr_set(attrs, pair, nullptr);
      addnstr(status.c_str(), cols_);
      attr_set(A_NORMAL, 0, nullptr);
    }
  } else if (title_supported_) {
    // No row to spare: the terminal title says it.
    std::string title = "\033]2;Zovur" + (status.empty() ? std::string() : " - " + status) + "\007";
    ssize_t ignored = write(STDOUT_FILENO, title.data(), title.size());
    (void)ignored;
  }
}

void ScreenRenderer::Draw(const ScreenImage& image, const std::string& status) {
  if (rows_ < top_ + kScreenRows || cols_ < kScreenCols) {
    if (!notice_shown_) {
      erase();
      std::string notice = "Zovur needs 80x25; this terminal is " + std::to_string(cols_) + "x" +
                           std::to_string(rows_) + ". Please enlarge it.";
      attr_set(A_NORMAL, 0, nullptr);  // the terminal's own colours
      mvaddnstr(0, 0, notice.c_str(), cols_);
      attr_set(A_NORMAL, 0, nullptr);
      curs_set(0);
      refresh();
      notice_shown_ = true;
      valid_ = false;
    }
    return;
  }
  if (!valid_ || image.monochrome != monochrome_) {
    erase();
    valid_ = false;
    monochrome_ = image.monochrome;
    status_valid_ = false;  // the host row or title is drawn again too
  }
  for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
    if (valid_ && shadow_[i] == image.cells[i]) continue;
    DrawCell(top_ + i / kScreenCols, i % kScreenCols, image.cells[i], image.monochrome);
    shadow_[i] = image.cells[i];
  }
  valid_ = true;
  DrawStatus(status);
  const bool on_screen = image.show_cursor && image.cursor_row >= 0 &&
                         image.cursor_row < kScreenRows && image.cursor_col >= 0 &&
                         image.cursor_col < kScreenCols;
  curs_set(on_screen ? 1 : 0);
  if (on_screen) move(top_ + image.cursor_row, image.cursor_col);
  refresh();
}
