#include "host/history/history_view.h"

#include <algorithm>
#include <cstdio>

#include "host/keys/host_command.h"

namespace {

constexpr int kViewRows = kScreenRows - 1;
constexpr int kStatusWidth = 62;  // the key hints' part of the last row; the PC status line stays
constexpr uint8_t kStatusAttr = 0x70;
constexpr uint8_t kMatchAttr = 0x70;
constexpr size_t kMaxPattern = 40;
constexpr uint16_t kBlankCell = ' ' | 0x07 << 8;
// The times in front of the lines on a narrow terminal: the time and a blank.
constexpr int kTimeCells = kTimeColumnCells - 1;
constexpr uint8_t kTimeAttr = 0x03;
constexpr uint8_t kMonoTimeAttr = 0x07;
// How far back the nearest earlier time is looked for (blank lines have none).
constexpr size_t kTimeLookBack = 100;

// The grey and the keypad forms of a navigation key.
bool IsKey(uint16_t key, uint8_t scan) {
  // For Up, 0x4800 and 0x48E0 both pass; 0x4838, the character 8, does not.
  return key >> 8 == scan && ((key & 0xFF) == 0 || (key & 0xFF) == 0xE0);
}

constexpr uint8_t kUp = 0x48, kDown = 0x50, kPgUp = 0x49, kPgDn = 0x51, kHome = 0x47, kEnd = 0x4F;
constexpr uint8_t kEscChar = 0x1B, kBsChar = 0x08, kEnterChar = 0x0D;

}  // namespace

// Opening a view that is already open scrolls it up by the window's height less one line. A first
// opening records the history's counters, from which Sync later works out what was added.
void HistoryView::Open(const ScreenImage& pc) {
  pc_ = pc;
  if (open_) {
    Sync();
    Move(static_cast<long>(Height()) - 1);
    return;
  }
  open_ = true;
  window_ = CurrentWindow(pc);
  offset_ = 0;
  seen_pushed_ = history_.Of(window_).pushed();
  seen_size_ = history_.Of(window_).size();
  input_ = Input::kNone;
  has_match_ = false;
  message_.clear();
}

size_t HistoryView::Height() const {
  const PcWindowRows rows = RowsOf(window_);
  return static_cast<size_t>(rows.bottom - rows.top + 1);
}

size_t HistoryView::Total() const { return history_.Of(window_).size() + Height(); }

size_t HistoryView::First() const {
  const size_t total = Total();
  if (total <= kViewRows) return 0;
  // With 24 rows in view, 100 lines and offset_ 10, the first line is 100 - 24 - 10 = 66. The
  // inner min keeps the unsigned subtraction from wrapping when offset_ is too large.
  return total - kViewRows - std::min(offset_, total - kViewRows);
}

// New rows joined the history since the last look: scrolled back, the view
// keeps its lines; at the bottom it follows.
void HistoryView::Sync() {
  const Scrollback& history = history_.Of(window_);
  const uint64_t came = history.pushed() - seen_pushed_;
  if (came == 0) return;
  // Rows the full history let go to make room: every line index moves down by them.
  const size_t dropped = static_cast<size_t>(seen_size_ + came - history.size());
  seen_pushed_ = history.pushed();
  seen_size_ = history.size();
  // The bottom moved down by `came` lines, so the distance to it grows by as much. An offset of 0
  // is left alone, which is what makes the view follow.
  if (offset_ > 0) offset_ += came;
  const size_t max = Total() > kViewRows ? Total() - kViewRows : 0;
  offset_ = std::min(offset_, max);
  if (has_match_) {
    if (match_line_ < dropped) {
      has_match_ = false;
    } else {
      match_line_ -= dropped;
    }
  }
}

void HistoryView::Move(long lines) {
  const long max = Total() > kViewRows ? static_cast<long>(Total() - kViewRows) : 0;
  // Positive steps go towards older lines. The sum is signed so that a step below the bottom
  // clamps to 0 instead of wrapping.
  offset_ = static_cast<size_t>(std::clamp(static_cast<long>(offset_) + lines, 0L, max));
}

void HistoryView::LineCells(size_t line, uint16_t* cells) const {
  const Scrollback& history = history_.Of(window_);
  if (line < history.size()) {
    history.Row(line, cells);
    return;
  }
  const size_t row = static_cast<size_t>(RowsOf(window_).top) + (line - history.size());
  std::copy_n(pc_.cells + row * kScreenCols, kScreenCols, cells);
}

int64_t HistoryView::LineTime(size_t line) const {
  const Scrollback& history = history_.Of(window_);
  if (line < history.size()) return history.Time(line);
  const size_t row = static_cast<size_t>(RowsOf(window_).top) + (line - history.size());
  return row < kScreenRows ? pc_.times.ms[row] : kNoTime;
}

int64_t HistoryView::TimeBefore(size_t line) const {
  // Looks at the line just before `line` first and gives up after kTimeLookBack lines or at the
  // oldest one.
  for (size_t n = 0; line > 0 && n < kTimeLookBack; --line, ++n) {
    const int64_t t = LineTime(line - 1);
    if (t != kNoTime) return t;
  }
  return kNoTime;
}

bool HistoryView::LineAbove(int k, uint16_t* cells, int64_t* time_ms) const {
  const size_t first = First();
  if (k < 0 || static_cast<size_t>(k) >= first) return false;
  LineCells(first - 1 - static_cast<size_t>(k), cells);
  *time_ms = LineTime(first - 1 - static_cast<size_t>(k));
  return true;
}

std::string HistoryView::LineText(size_t line) const {
  uint16_t cells[kScreenCols];
  LineCells(line, cells);
  std::string text(kScreenCols, ' ');
  // The low byte of a cell is its character and the colours are dropped. One char per cell makes a
  // position in the text a screen column, which match_col_ relies on.
  for (int c = 0; c < kScreenCols; ++c) text[c] = static_cast<char>(cells[c] & 0xFF);
  return text;
}

// Scrolls as little as possible: a line above the view becomes its first row, one below it the
// last, and one in view moves nothing. The last step turns First's sum round: for 100 lines, 24 in
// view and a new first line of 50, offset_ becomes 26.
void HistoryView::ShowLine(size_t line) {
  const size_t first = First();
  size_t new_first = first;
  if (line < first) {
    new_first = line;
  } else if (line >= first + kViewRows) {
    new_first = line - kViewRows + 1;
  }
  const size_t total = Total();
  offset_ = total > kViewRows ? total - kViewRows - std::min(new_first, total - kViewRows) : 0;
}

void HistoryView::Search(bool forward) {
  message_.clear();
  if (pattern_.empty()) return;
  const size_t total = Total();
  const size_t first = First();
  const size_t last = std::min(first + kViewRows, total) - 1;
  // From the line after (or before) the match shown, else from the lines in view.
  long line = has_match_ ? static_cast<long>(match_line_) + (forward ? 1 : -1)
                         : static_cast<long>(forward ? first : last);
  // The search stops at either end without wrapping round. It takes the first match in a line and
  // then goes on to another line, so a second match in the same line is not visited. When nothing
  // is found, the earlier match stays marked.
  for (; line >= 0 && line < static_cast<long>(total); line += forward ? 1 : -1) {
    const size_t at = LineText(static_cast<size_t>(line)).find(pattern_);
    if (at == std::string::npos) continue;
    has_match_ = true;
    match_line_ = static_cast<size_t>(line);
    match_col_ = at;
    ShowLine(match_line_);
    return;
  }
  message_ = "not found: " + pattern_;
}

void HistoryView::Key(uint16_t key, const ScreenImage& pc) {
  if (!open_) return;
  pc_ = pc;
  Sync();
  const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
  // A key with a character in its low byte is plain: 0x1C0D counts as Enter, while 0x4800 has no
  // character and is left for the navigation keys.
  const bool plain = key <= 0xFF || (ch != 0 && ch != 0xE0);
  // While a pattern is being typed this branch takes all keys, so q, n and t are text here and Esc
  // drops the input, not the view.
  if (input_ != Input::kNone) {
    if (plain && ch == kEnterChar) {
      pattern_ = typed_;
      forward_ = input_ == Input::kForward;
      input_ = Input::kNone;
      // The old match belongs to the old pattern; without this the search would start beside it
      // instead of from the lines in view.
      has_match_ = false;
      Search(forward_);
    } else if (plain && ch == kEscChar) {
      input_ = Input::kNone;
    } else if (plain && ch == kBsChar) {
      if (!typed_.empty()) typed_.pop_back();
    } else if (plain && ch >= 0x20 && typed_.size() < kMaxPattern) {
      typed_ += static_cast<char>(ch);
    }
    return;
  }
  // One line less than the view, so that a line of the previous page stays visible.
  const long page = kViewRows - 1;
  if (plain && ch == 't' && time_mode_ != nullptr) {
    *time_mode_ = NextTimeMode(*time_mode_);
    return;
  }
  if (IsHostCommandCode(key)) {
    if (HostCommandOfCode(key) == HostCommand::kHistory) Move(page);
    return;
  }
  if (plain) {
    switch (ch) {
      case kEscChar: case 'q': open_ = false; return;
      case '/': case '?':
        input_ = ch == '/' ? Input::kForward : Input::kBackward;
        typed_.clear();
        message_.clear();
        return;
      case 'n': Search(forward_); return;
      // Searches the other way but leaves forward_ as it is, so n keeps its direction.
      case 'N': Search(!forward_); return;
      default: return;
    }
  }
  message_.clear();
  if (IsKey(key, kUp)) Move(1);
  else if (IsKey(key, kDown)) Move(-1);
  else if (IsKey(key, kPgUp)) Move(page);
  else if (IsKey(key, kPgDn)) Move(-page);
  else if (IsKey(key, kHome)) Move(static_cast<long>(Total()));
  else if (IsKey(key, kEnd)) offset_ = 0;
}

std::string HistoryView::StatusText() const {
  if (input_ != Input::kNone) return (input_ == Input::kForward ? "/" : "?") + typed_;
  char position[64];
  std::snprintf(position, sizeof position, "history %zu/%zu", First() + 1, Total());
  std::string text = position;
  text += message_.empty() ? (time_mode_ ? "  PgUp PgDn / ? n N t:times  Esc:close" : "  PgUp PgDn / ? n N  Esc:close")
                           : "  " + message_;
  return text;
}

void HistoryView::Compose(ScreenImage* image) {
  if (!open_) return;
  // The copy must come before any painting: LineCells reads the live rows from pc_, while the loop
  // below overwrites those in `image`.
  pc_ = *image;
  Sync();
  const size_t total = Total();
  const size_t first = First();
  for (int r = 0; r < kViewRows; ++r) {
    uint16_t* row = image->cells + r * kScreenCols;
    const size_t line = first + static_cast<size_t>(r);
    if (line >= total) {
      std::fill(row, row + kScreenCols, kBlankCell);
      continue;
    }
    LineCells(line, row);
  }
  // Runs before the match is marked, so that the match's colour wins where both fall on the same
  // cells.
  if (highlighter_) highlighter_->Apply(image->cells, static_cast<int>(std::min<size_t>(total - first, kViewRows)), image->monochrome);
  image->keep_row = -1;
  if (has_match_ && match_line_ >= first && match_line_ < first + kViewRows) {
    const int r = static_cast<int>(match_line_ - first);
    uint16_t* row = image->cells + r * kScreenCols;
    for (size_t c = match_col_; c < match_col_ + pattern_.size() && c < kScreenCols; ++c) {
      row[c] = static_cast<uint16_t>((row[c] & 0xFF) | kMatchAttr << 8);
    }
    // A terminal of 24 rows leaves one out: never the one with the match.
    image->keep_row = r;
  }
  // Comes after the marking because it may shift the rows to the right, and the marked cells must
  // move along with their text.
  ComposeTimes(image, first, total);
  const std::string status = StatusText();
  PutOverlayText(image, kViewRows, 0, kStatusWidth, status.c_str(), kStatusAttr);
  image->show_cursor = input_ != Input::kNone;
  image->cursor_row = kViewRows;
  image->cursor_col = static_cast<int>(std::min<size_t>(status.size(), kStatusWidth - 1));
}

void HistoryView::ComposeTimes(ScreenImage* image, size_t first, size_t total) const {
  // The times that came with the picture belong to the live screen's rows, not to the lines now
  // shown in their place.
  image->times = RowTimes();
  image->before = RowTimes();
  image->time_mode = time_mode_ ? *time_mode_ : TimeMode::kOff;
  if (image->time_mode == TimeMode::kOff) return;
  for (int r = 0; r < kViewRows; ++r) {
    const size_t line = first + static_cast<size_t>(r);
    if (line >= total) break;
    image->times.ms[r] = LineTime(line);
    image->before.ms[r] = TimeBefore(line);
  }
  if (image->times_beside) return;
  // No room beside the screen: each line's time in front of it.
  const uint8_t attribute = image->monochrome ? kMonoTimeAttr : kTimeAttr;
  for (int r = 0; r < kViewRows; ++r) {
    uint16_t* row = image->cells + r * kScreenCols;
    // Source and target overlap and the text moves right, so the copy runs from the end. The last
    // kTimeCells columns of the line fall off the edge.
    std::copy_backward(row, row + kScreenCols - kTimeCells, row + kScreenCols);
    const std::string text = TimeText(image->time_mode, image->times.ms[r], image->before.ms[r]);
    PutOverlayText(image, r, 0, kTimeCells, text.c_str(), attribute);
  }
}
