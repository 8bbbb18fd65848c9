/*
 * Maps rows between the PC screen and the host terminal, and picks the row to drop when the
 * terminal is one row short. ScreenLayout does the arithmetic around one hidden row;
 * HiddenRowChooser names that row, and the caller must hand its choice over with SetHiddenRow
 * before asking for rows.
 */
#include "host/screen/screen_layout.h"

#include <cstring>

namespace {

constexpr int kTopRow = 0;
constexpr int kAboveHints = kScreenRows - 2;

const uint16_t* Row(const uint16_t* cells, int row) { return cells + row * kScreenCols; }

bool SameRows(const uint16_t* a, int a_row, const uint16_t* b, int b_row, int count) {
  return std::memcmp(Row(a, a_row), Row(b, b_row), sizeof(uint16_t) * kScreenCols * count) == 0;
}

// Whether rows 0..23 of `now` are those of `before` moved up by some rows.
bool MovedUp(const uint16_t* before, const uint16_t* now) {
  // Tries shifts of 1 to 22 rows, and the whole overlap must match: 23 rows for a shift of 1, two
  // rows for 22. A single matching row is never taken for a scroll.
  for (int by = 1; by < kAboveHints; ++by) {
    if (SameRows(before, by, now, 0, kAboveHints + 1 - by)) return true;
  }
  return false;
}

}  // namespace

ScreenLayout::ScreenLayout(int host_rows, int host_cols, int top)
    : host_rows_(host_rows), host_cols_(host_cols), top_(top > 0 ? top : 0),
      fits_(host_rows - top_ >= kMinHostRows && host_cols >= kScreenCols) {}

int ScreenLayout::HostRowOf(int pc_row) const {
  if (!fits_ || pc_row < 0 || pc_row >= kScreenRows) return -1;
  if (!Short()) return top_ + pc_row;
  if (pc_row == hidden_row_) return -1;
  // With row 23 hidden, PC row 24 lands on top_ + 23; with row 0 hidden, PC row 1 lands on top_.
  return top_ + (pc_row > hidden_row_ ? pc_row - 1 : pc_row);
}

int ScreenLayout::PcRowAt(int host_row) const {
  const int row = host_row - top_;
  if (!fits_ || row < 0 || row >= ShownRows()) return -1;
  if (!Short()) return row;
  // Undoes HostRowOf: with row 23 hidden, screen row 22 shows PC row 22 and screen row 23 shows PC
  // row 24.
  return row >= hidden_row_ ? row + 1 : row;
}

std::string SmallTerminalNotice(int host_rows, int host_cols) {
  const std::string size = std::to_string(host_cols) + "x" + std::to_string(host_rows);
  const std::string texts[] = {"Zovur needs 80x24; this terminal is " + size + ". Please enlarge it.",
                               "Zovur needs 80x24, this is " + size, "Zovur needs 80x24", "Needs 80x24"};
  // Longest first, so the fullest text that fits wins. Under 11 columns none fits and the bare
  // size is cut: "80x" at 3 columns.
  for (const std::string& text : texts) {
    if (static_cast<int>(text.size()) <= host_cols) return text;
  }
  return std::string("80x24").substr(0, static_cast<size_t>(host_cols > 0 ? host_cols : 0));
}

int HiddenRowChooser::Choose(const uint16_t* now, int cursor_row, bool cursor_shown, bool at_rest,
                             int keep_row) {
  int hidden = hidden_;
  const uint16_t* before = at_rest_;
  const bool top_changed = !SameRows(before, kTopRow, now, kTopRow, 1);
  const bool bottom_changed = !SameRows(before, kAboveHints, now, kAboveHints, 1);
  if (cursor_shown && cursor_row == kTopRow) {
    hidden = kAboveHints;
  } else if (cursor_shown && cursor_row == kAboveHints) {
    hidden = kTopRow;
  } else if (keep_row == kTopRow) {
    hidden = kAboveHints;
  } else if (keep_row == kAboveHints) {
    hidden = kTopRow;
  } else if (!at_rest) {
    // Half drawn, perhaps: only the cursor counts.
  } else if (top_changed && bottom_changed) {
    hidden = MovedUp(before, now) ? kTopRow : kAboveHints;
  } else if (top_changed) {
    hidden = kAboveHints;
  } else if (bottom_changed) {
    hidden = kTopRow;
  }
  // Only frames at rest become the reference, even when the cursor decided; a half-drawn page must
  // not count as the state to compare with.
  if (at_rest) std::memcpy(at_rest_, now, sizeof at_rest_);
  return hidden_ = hidden;
}
