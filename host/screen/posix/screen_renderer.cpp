#include "host/screen/posix/screen_renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <curses.h>

#include "host/base/cp437.h"
#include "host/base/visible_text.h"
#include "host/screen/screen_marks.h"
#include "host/screen/screen_style.h"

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

// The window and icon titles onto the terminal's title stack and back.
constexpr char kSaveTitle[] = "\033[22;0t";
constexpr char kRestoreTitle[] = "\033[23;0t";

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

ScreenRenderer::~ScreenRenderer() {
  if (!title_saved_) return;
  ssize_t ignored = write(STDOUT_FILENO, kRestoreTitle, std::strlen(kRestoreTitle));
  (void)ignored;
}

void ScreenRenderer::Resize(int rows, int cols) { Lay(rows, cols, layout_.Top()); }

void ScreenRenderer::SetTop(int rows) {
  if (rows != layout_.Top()) Lay(layout_.host_rows(), layout_.host_cols(), rows);
}

void ScreenRenderer::Lay(int rows, int cols, int top) {
  ScreenLayout layout(rows, cols, top);
  layout.SetHiddenRow(chooser_.Current());
  layout_ = layout;
  valid_ = false;
  notice_shown_ = false;
  status_valid_ = false;
}

void ScreenRenderer::DrawCell(int host_row, int col, uint16_t cell, bool monochrome) {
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
  mvadd_wch(host_row, col, &cc);
}

void ScreenRenderer::DrawRows(const uint16_t* cells, bool monochrome) {
  for (int i = 0; i < layout_.ShownRows(); ++i) {
    const int host_row = layout_.Top() + i;
    const int pc_row = layout_.PcRowAt(host_row);
    const uint16_t* row = cells + pc_row * kScreenCols;
    uint16_t* shown = shadow_ + i * kScreenCols;
    for (int col = 0; col < kScreenCols; ++col) {
      if (valid_ && shown[col] == row[col]) continue;
      DrawCell(host_row, col, row[col], monochrome);
      shown[col] = row[col];
    }
  }
}

void ScreenRenderer::DrawBlank(int host_row, int col) {
  attr_set(A_NORMAL, 0, nullptr);  // the terminal's own colours
  mvaddch(host_row, col, ' ');
}

void ScreenRenderer::DrawTimes(const ScreenImage& image) {
  if (layout_.host_cols() < kTimesMinCols) return;
  const uint16_t attribute = TimeColumnAttribute(image.monochrome);
  for (int i = 0; i < layout_.ShownRows(); ++i) {
    const int host_row = layout_.Top() + i;
    std::string cells = TimeColumnText(image, layout_.PcRowAt(host_row));
    if (valid_ && cells == times_shown_[i]) continue;
    for (int c = 0; c < kTimeColumnCells; ++c) {
      if (cells[c] == ' ') {
        DrawBlank(host_row, kScreenCols + c);
      } else {
        DrawCell(host_row, kScreenCols + c, static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(cells[c])),
                 image.monochrome);
      }
    }
    times_shown_[i] = std::move(cells);
  }
}

void ScreenRenderer::DrawStatus(const std::string& raw) {
  if (status_valid_ && raw == status_shown_) return;
  status_valid_ = true;
  status_shown_ = raw;
  // It names files, lines and what servers said: none of it may act on the
  // terminal (least of all inside the title's escape sequence).
  const std::string status = VisibleText(raw);
  if (layout_.HasRowBelow()) {
    const ColourDepth depth = static_cast<ColourDepth>(depth_);
    move(layout_.RowBelow(), 0);
    attr_set(A_NORMAL, 0, nullptr);
    clrtoeol();
    if (!status.empty()) {
      attr_set(A_BOLD, static_cast<short>(PairNumber(15, 4, depth)), nullptr);
      addnstr(status.c_str(), layout_.host_cols());
      attr_set(A_NORMAL, 0, nullptr);
    }
  } else if (title_supported_) {
    // No row to spare: the terminal title says it. The terminal's own title
    // goes on its title stack first (XTWINOPS 22), to be put back at exit.
    std::string title = title_saved_ ? std::string() : std::string(kSaveTitle);
    title_saved_ = true;
    title += "\033]2;Zovur" + (status.empty() ? std::string() : " - " + status) + "\007";
    ssize_t ignored = write(STDOUT_FILENO, title.data(), title.size());
    (void)ignored;
  }
}

void ScreenRenderer::DrawNotice() {
  if (notice_shown_) return;
  erase();
  attr_set(A_NORMAL, 0, nullptr);  // the terminal's own colours
  mvaddnstr(0, 0, SmallTerminalNotice(layout_.host_rows(), layout_.host_cols()).c_str(), layout_.host_cols());
  curs_set(0);
  refresh();
  notice_shown_ = true;
  valid_ = false;
}

void ScreenRenderer::PlaceCursor(const ScreenImage& image) {
  const int host_row = image.cursor_col >= 0 && image.cursor_col < kScreenCols ? layout_.HostRowOf(image.cursor_row) : -1;
  const bool on_screen = image.show_cursor && host_row >= 0;
  curs_set(on_screen ? 1 : 0);
  if (on_screen) move(host_row, image.cursor_col);
}

void ScreenRenderer::Draw(const ScreenImage& image, const HostMarks& marks, bool at_rest) {
  layout_.SetHiddenRow(chooser_.Choose(image.cells, image.cursor_row, image.show_cursor, at_rest, image.keep_row));
  if (!layout_.Fits()) {
    DrawNotice();
    return;
  }
  if (!valid_ || image.monochrome != monochrome_) {
    erase();
    valid_ = false;
    monochrome_ = image.monochrome;
    status_valid_ = false;  // the host row or title is drawn again too
  }
  uint16_t cells[kScreenCols * kScreenRows];
  ComposeMarks(image, marks, layout_, cells);
  DrawRows(cells, image.monochrome);
  DrawTimes(image);
  valid_ = true;
  DrawStatus(marks.status);
  PlaceCursor(image);
  refresh();
}
