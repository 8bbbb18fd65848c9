#include "host/screen/win32/console_screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/screen/win32/console_cells.h"

namespace {

constexpr wchar_t kTitle[] = L"Zovur";

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  return wide;
}

bool SameCell(const CHAR_INFO& a, const CHAR_INFO& b) {
  return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

}  // namespace

bool ConsoleScreen::Take(RestoreStack& restore, std::string* error) {
  HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (original == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(original, &info)) {
    *error = "standard output must be a console (run zovur.exe in a console window)";
    return false;
  }
  wchar_t title[512] = {};
  if (GetConsoleTitleW(title, 512) > 0) title_ = title;
  const std::wstring saved_title = title_;
  restore.Push([saved_title] { SetConsoleTitleW(saved_title.c_str()); });
  SetConsoleTitleW(kTitle);

  out_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (out_ != INVALID_HANDLE_VALUE && SetConsoleActiveScreenBuffer(out_)) {
    HANDLE own = out_;
    restore.Push([original, own] {
      SetConsoleActiveScreenBuffer(original);
      CloseHandle(own);
    });
  } else {
    // No second buffer: draw on the user's and clear it at the end.
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    out_ = original;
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
  if (GetConsoleCursorInfo(original, &cursor)) {
    restore.Push([original, cursor] { SetConsoleCursorInfo(original, &cursor); });
  }
  Resize();
  return true;
}

void ConsoleScreen::Resize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out_, &info)) return;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  // The buffer as large as the window: nothing to scroll away from.
  if (info.dwSize.X != cols || info.dwSize.Y != rows) {
    SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(out_, TRUE, &window);
    SetConsoleScreenBufferSize(out_, {static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
  }
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
  status_valid_ = false;
  cursor_row_ = cursor_col_ = cursor_shown_ = -1;
  DWORD written = 0;
  const DWORD cells = static_cast<DWORD>(rows) * static_cast<DWORD>(cols);
  FillConsoleOutputCharacterW(out_, L' ', cells, {0, 0}, &written);
  FillConsoleOutputAttribute(out_, 0x07, cells, {0, 0}, &written);
}

void ConsoleScreen::WriteRow(int row, const CHAR_INFO* cells) {
  SMALL_RECT region{0, static_cast<SHORT>(row), kScreenCols - 1, static_cast<SHORT>(row)};
  WriteConsoleOutputW(out_, cells, {kScreenCols, 1}, {0, 0}, &region);
}

void ConsoleScreen::DrawNotice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  const std::wstring notice = L"Zovur needs a console of at least 80x25; this one is " +
                              std::to_wstring(cols_) + L"x" + std::to_wstring(rows_) + L".";
  DWORD written = 0;
  const DWORD length = static_cast<DWORD>(std::min<size_t>(notice.size(), static_cast<size_t>(cols_)));
  WriteConsoleOutputCharacterW(out_, notice.c_str(), length, {0, 0}, &written);
  CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(out_, &hidden);
  cursor_shown_ = 0;
}

void ConsoleScreen::DrawStatus(const std::string& status) {
  if (status_valid_ && status == status_shown_) return;
  status_shown_ = status;
  status_valid_ = true;
  if (rows_ > kScreenRows) {
    std::wstring text = Widen(status);
    text.resize(static_cast<size_t>(cols_), L' ');
    std::vector<CHAR_INFO> cells(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      cells[i].Char.UnicodeChar = text[i];
      cells[i].Attributes = status.empty() ? 0x07 : 0x4F;  // bright white on red
    }
    SMALL_RECT region{0, kScreenRows, static_cast<SHORT>(cols_ - 1), kScreenRows};
    WriteConsoleOutputW(out_, cells.data(), {static_cast<SHORT>(cols_), 1}, {0, 0}, &region);
  } else {
    const std::wstring title = status.empty() ? std::wstring(kTitle) : L"Zovur - " + Widen(status);
    SetConsoleTitleW(title.c_str());
  }
}

void ConsoleScreen::Draw(const ScreenImage& image, const std::string& status) {
  if (rows_ < kScreenRows || cols_ < kScreenCols) {
    DrawNotice();
    return;
  }
  if (notice_shown_) {
    notice_shown_ = false;
    Resize();
  }
  CHAR_INFO row[kScreenCols];
  for (int r = 0; r < kScreenRows; ++r) {
    bool changed = !valid_;
    for (int c = 0; c < kScreenCols; ++c) {
      row[c] = ConsoleCell(image.cells[r * kScreenCols + c], image.monochrome);
      if (!SameCell(row[c], shadow_[r * kScreenCols + c])) changed = true;
    }
    if (!changed) continue;
    WriteRow(r, row);
    std::memcpy(&shadow_[r * kScreenCols], row, sizeof row);
  }
  valid_ = true;
  DrawStatus(status);
  if (image.cursor_row != cursor_row_ || image.cursor_col != cursor_col_) {
    SetConsoleCursorPosition(out_, {static_cast<SHORT>(image.cursor_col), static_cast<SHORT>(image.cursor_row)});
    cursor_row_ = image.cursor_row;
    cursor_col_ = image.cursor_col;
  }
  const int visible = image.show_cursor ? 1 : 0;
  if (visible != cursor_shown_) {
    CONSOLE_CURSOR_INFO cursor{25, static_cast<BOOL>(visible)};
    SetConsoleCursorInfo(out_, &cursor);
    cursor_shown_ = visible;
  }
}
