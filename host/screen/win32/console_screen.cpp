/*
 * Draws the PC screen, the history rows above it and the host's marks into a Win32 console buffer.
 * Take claims the console and queues the steps that give it back. Each Draw then checks the window
 * size, chooses the hidden row, composes the cells and sends them row by row through WriteRow,
 * which skips rows equal to their copy in shown_. The flags valid_, status_valid_ and
 * notice_shown_ and the cursor fields record what the console already shows; a new layout resets
 * them, so the next Draw repaints everything.
 */
#include "host/screen/win32/console_screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/screen/screen_marks.h"
#include "host/base/visible_text.h"
#include "host/screen/win32/console_cells.h"

namespace {

constexpr wchar_t kTitle[] = L"Zovur";
constexpr WORD kStatusAttribute = 0x1F;  // bright white on blue, as the terminal host's row
constexpr WORD kPlain = 0x07;

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  // One wide character per byte; going through unsigned char keeps bytes from 0x80 up from being
  // sign-extended.
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  return wide;
}

// CHAR_INFO has no operator== and its Char is a union, so the two members in use are compared one
// by one. An empty row differs from any drawn row, which is how a cleared row gets written again.
bool SameCells(const std::vector<CHAR_INFO>& a, const std::vector<CHAR_INFO>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Char.UnicodeChar != b[i].Char.UnicodeChar || a[i].Attributes != b[i].Attributes) return false;
  }
  return true;
}

CHAR_INFO Blank() {
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = kPlain;
  return blank;
}

// The cells of one host row of the screen: 80 PC cells and, where there is
// room, the time column.
void AppendTimes(std::vector<CHAR_INFO>& row, const std::string& text, bool monochrome) {
  const WORD attribute = TimeColumnAttribute(monochrome);
  for (char c : text) {
    CHAR_INFO cell = Blank();
    cell.Char.UnicodeChar = static_cast<WCHAR>(static_cast<unsigned char>(c));
    if (c != ' ') cell.Attributes = attribute;
    row.push_back(cell);
  }
}

// Gives the console back the user's buffer as it holds it: consoles that
// repaint on SetConsoleActiveScreenBuffer show it anyway; one that does not
// (wine's on a terminal) would otherwise keep showing the program's screen.
void ShowAgain(HANDLE buffer) {
  // Reads the visible window and writes the same cells back to the same place. Any failure just
  // leaves the buffer as it is.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return;
  const SMALL_RECT window = info.srWindow;
  const SHORT width = static_cast<SHORT>(window.Right - window.Left + 1);
  const SHORT height = static_cast<SHORT>(window.Bottom - window.Top + 1);
  if (width <= 0 || height <= 0) return;
  std::vector<CHAR_INFO> cells(static_cast<size_t>(width) * static_cast<size_t>(height));
  SMALL_RECT region = window;
  if (!ReadConsoleOutputW(buffer, cells.data(), {width, height}, {0, 0}, &region)) return;
  // ReadConsoleOutputW overwrites the region with the rectangle it really read, so it is set anew
  // for the write.
  region = window;
  WriteConsoleOutputW(buffer, cells.data(), {width, height}, {0, 0}, &region);
  SetConsoleCursorPosition(buffer, info.dwCursorPosition);
}

}  // namespace

bool ConsoleScreen::Take(RestoreStack& restore, std::string* error) {
  HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Checked before anything is changed: on failure no restore step has been pushed and the console
  // is as it was.
  if (original == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(original, &info)) {
    *error = "standard output must be a console (run zovur.exe in a console window)";
    return false;
  }
  wchar_t title[512] = {};
  if (GetConsoleTitleW(title, 512) > 0) title_ = title;
  // The restore step holds its own copy of the title, so it does not depend on this object.
  const std::wstring saved_title = title_;
  restore.Push([saved_title] { SetConsoleTitleW(saved_title.c_str()); });
  SetConsoleTitleW(kTitle);

  out_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (out_ != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(out_)) {
    HANDLE own = out_;
    // This step calls Clear() through `this`, so the ConsoleScreen must still exist when it runs.
    // The user's buffer becomes active again before the program's own is closed.
    restore.Push([this, original, own] {
      Clear();
      SetConsoleActiveScreenBuffer(original);
      ShowAgain(original);
      CloseHandle(own);
    });
  } else {
    // No second buffer: draw on the user's and clear it at the end.
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    out_ = original;
    // `info` is the state from before any drawing, so the user's own colours come back. The whole
    // buffer is blanked, scrollback included, not just the window.
    restore.Push([original, info] {
      DWORD written = 0;
      const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      FillConsoleOutputCharacterW(original, L' ', cells, {0, 0}, &written);
      FillConsoleOutputAttribute(original, info.wAttributes, cells, {0, 0}, &written);
      SetConsoleTextAttribute(original, info.wAttributes);
      SetConsoleCursorPosition(original, {0, 0});
    });
  }
  CONSOLE_CURSOR_INFO cursor{};
  // Read from the user's buffer before the first Draw, which may hide or resize the cursor when
  // both share that buffer.
  if (GetConsoleCursorInfo(original, &cursor)) {
    restore.Push([original, cursor] { SetConsoleCursorInfo(original, &cursor); });
  }
  // Makes the first layout, so the size is known before anything is drawn.
  CheckSize();
  return true;
}

// Returns true only when the screen was laid out anew. The buffer size is compared as well as the
// window's, so a buffer that no longer matches its window is also put right.
bool ConsoleScreen::CheckSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) return false;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows == rows_ && cols == cols_ && info.dwSize.X == cols && info.dwSize.Y == rows) return false;
  // The buffer as large as the window: nothing to scroll away from.
  if (info.dwSize.X != cols || info.dwSize.Y != rows) {
    // The window moves to the origin first: Windows refuses a buffer size that would not hold the
    // current window.
    SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(out_, TRUE, &window);
    SetConsoleScreenBufferSize(out_, {static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
  }
  Lay(rows, cols);
  return true;
}

void ConsoleScreen::Lay(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The rows kept above the screen depend on the terminal's height, so the callback is asked again
  // at each new layout.
  ScreenLayout layout(rows, cols, rows_above_ ? rows_above_(rows) : 0);
  // A new ScreenLayout starts with its default hidden row; carrying over the chooser's keeps the
  // view steady across a resize.
  layout.SetHiddenRow(chooser_.Current());
  layout_ = layout;
  valid_ = false;
  status_valid_ = false;
  notice_shown_ = false;
  // -1 matches no real position or visibility, so the next PlaceCursor sets both.
  cursor_row_ = cursor_col_ = cursor_shown_ = -1;
  // Comes after rows_ is set, because Clear sizes shown_ by it.
  Clear();
}

void ConsoleScreen::Clear() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) return;
  DWORD written = 0;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  FillConsoleOutputCharacterW(out_, L' ', cells, {0, 0}, &written);
  FillConsoleOutputAttribute(out_, kPlain, cells, {0, 0}, &written);
  // Empty rows stand for "nothing drawn here", so each row differs from its copy at the next
  // write.
  shown_.assign(static_cast<size_t>(std::max(rows_, 0)), {});
}

void ConsoleScreen::WriteRow(int row, const std::vector<CHAR_INFO>& cells) {
  // Also keeps the width below from becoming 0 for want of cells.
  if (row < 0 || row >= rows_ || cells.empty()) return;
  if (static_cast<size_t>(row) >= shown_.size()) shown_.resize(static_cast<size_t>(row) + 1);
  if (valid_ && SameCells(shown_[static_cast<size_t>(row)], cells)) return;
  // Cells beyond the window's width are not sent, yet the copy keeps the full row so that the next
  // comparison is like with like.
  const SHORT width = static_cast<SHORT>(std::min<size_t>(cells.size(), static_cast<size_t>(cols_)));
  SMALL_RECT region{0, static_cast<SHORT>(row), static_cast<SHORT>(width - 1), static_cast<SHORT>(row)};
  WriteConsoleOutputW(out_, cells.data(), {width, 1}, {0, 0}, &region);
  shown_[static_cast<size_t>(row)] = cells;
}

void ConsoleScreen::DrawNotice() {
  // Drawn once per layout; Lay clears the flag, so a resize brings a notice with the new size.
  if (notice_shown_) return;
  Clear();
  notice_shown_ = true;
  valid_ = false;
  const std::wstring notice = Widen(SmallTerminalNotice(rows_, cols_));
  DWORD written = 0;
  WriteConsoleOutputCharacterW(out_, notice.c_str(), static_cast<DWORD>(notice.size()), {0, 0}, &written);
  CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(out_, &hidden);
  // Recorded as hidden, in step with the call above.
  cursor_shown_ = 0;
}

void ConsoleScreen::DrawStatus(const std::string& raw) {
  // Compares the raw text, so an unchanged status costs neither a filter pass nor a title call on
  // each frame.
  if (status_valid_ && raw == status_shown_) return;
  status_shown_ = raw;
  status_valid_ = true;
  // Names of files and lines, servers' words: shown, never acted on.
  const std::string status = VisibleText(raw);
  if (layout_.HasRowBelow()) {
    std::wstring text = Widen(status);
    // Padded or cut to the full width, so a shorter status leaves nothing of a longer one behind.
    // An empty status gives a row of plain blanks.
    text.resize(static_cast<size_t>(cols_), L' ');
    std::vector<CHAR_INFO> cells(text.size(), Blank());
    for (size_t i = 0; i < text.size(); ++i) {
      cells[i].Char.UnicodeChar = text[i];
      if (!status.empty()) cells[i].Attributes = kStatusAttribute;
    }
    WriteRow(layout_.RowBelow(), cells);
  } else {
    // With no row below, the title carries the status, and an empty status puts the plain title
    // back.
    const std::wstring title = status.empty() ? std::wstring(kTitle) : L"Zovur - " + Widen(status);
    SetConsoleTitleW(title.c_str());
  }
}

void ConsoleScreen::PlaceCursor(const ScreenImage& image) {
  // A column outside the screen or a row left out of a short terminal gives -1, which hides the
  // cursor instead of misplacing it.
  const int host_row =
      image.cursor_col >= 0 && image.cursor_col < kScreenCols ? layout_.HostRowOf(image.cursor_row) : -1;
  const int visible = image.show_cursor && host_row >= 0 ? 1 : 0;
  // Moved before it is shown, so it does not appear at its old place first. While hidden it is not
  // moved and the recorded position stays valid.
  if (visible && (host_row != cursor_row_ || image.cursor_col != cursor_col_)) {
    SetConsoleCursorPosition(out_, {static_cast<SHORT>(image.cursor_col), static_cast<SHORT>(host_row)});
    cursor_row_ = host_row;
    cursor_col_ = image.cursor_col;
  }
  if (visible != cursor_shown_) {
    CONSOLE_CURSOR_INFO cursor{25, static_cast<BOOL>(visible)};
    SetConsoleCursorInfo(out_, &cursor);
    cursor_shown_ = visible;
  }
}

void ConsoleScreen::Draw(const ScreenImage& image, const HostMarks& marks, bool at_rest, const LinesAbove& above,
                         const TimeAbove& time_above) {
  CheckSize();
  // Runs even when the screen does not fit, so the chooser's frame at rest stays current. It must
  // come before ComposeMarks, whose arrow depends on the hidden row.
  layout_.SetHiddenRow(chooser_.Choose(image.cells, image.cursor_row, image.show_cursor, at_rest, image.keep_row));
  if (!layout_.Fits()) {
    DrawNotice();
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    Clear();
    valid_ = false;
    status_valid_ = false;
    cursor_row_ = cursor_col_ = cursor_shown_ = -1;
  }
  uint16_t cells[kScreenCols * kScreenRows];
  ComposeMarks(image, marks, layout_, cells);
  // From 94 columns on, 80 for the screen and 14 for the times; otherwise a row is just the 80 PC
  // cells.
  const bool times = cols_ >= kTimesMinCols;
  std::vector<CHAR_INFO> row;
  for (int r = 0; r < layout_.Top(); ++r) {
    // The rows above: the history, the newest line right above the screen.
    uint16_t line[kScreenCols];
    int64_t time_ms = kNoTime;
    const int k = layout_.Top() - 1 - r;
    // Without a callback, or when it has no such line, the row is filled with 0x0720, a blank in
    // plain grey, so old text does not stay there.
    if (!above || !above(image, k, line, &time_ms)) std::fill(line, line + kScreenCols, uint16_t{' ' | kPlain << 8});
    row.clear();
    for (int c = 0; c < kScreenCols; ++c) row.push_back(ConsoleCell(line[c], image.monochrome));
    if (times && time_above) AppendTimes(row, time_above(image, k), image.monochrome);
    WriteRow(r, row);
  }
  for (int i = 0; i < layout_.ShownRows(); ++i) {
    const int host_row = layout_.Top() + i;
    // Never -1 here: the layout fits and i stays below ShownRows(), so the index into cells is in
    // range.
    const int pc_row = layout_.PcRowAt(host_row);
    row.clear();
    for (int c = 0; c < kScreenCols; ++c) row.push_back(ConsoleCell(cells[pc_row * kScreenCols + c], image.monochrome));
    if (times) AppendTimes(row, TimeColumnText(image, pc_row), image.monochrome);
    WriteRow(host_row, row);
  }
  // Set only after the rows are written: until then WriteRow ignores its copies and sends each
  // row.
  valid_ = true;
  DrawStatus(marks.status);
  PlaceCursor(image);
}
