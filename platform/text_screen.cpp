#include "platform/text_screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/service.h"

namespace {

void SyncCursorToBios(Machine::State& s) {
  s.bios.SetByte(0x50, static_cast<uint8_t>(s.video.CursorColumn()));
  s.bios.SetByte(0x51, static_cast<uint8_t>(s.video.CursorRow()));
}

void MoveCursor(Machine::State& s, int row, int column) {
  s.video.SetCursor(row, column);
  SyncCursorToBios(s);
}

uint8_t* CellAt(Machine::State& s, int column, int row) {
  return s.video.Displayed() + row * kRowBytes + column * 2;
}

// One character at the cursor: CR, LF, BS and BEL act, the rest is stored;
// the screen scrolls when the cursor leaves the bottom row. With an
// attribute the character and the scrolled-in row take it; without one the
// character keeps its cell's attribute and a new bottom row takes the one
// found under the cursor, as the BIOS scroll does.
void PutScreenChar(Machine::State& s, uint8_t ch, const uint8_t* attribute) {
  int row = s.video.CursorRow();
  int col = s.video.CursorColumn();
  switch (ch) {
    case '\a':
      return;
    case '\b':
      if (col > 0) --col;
      break;
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    default: {
      uint8_t* cell = CellAt(s, col, row);
      cell[0] = ch;
      if (attribute) cell[1] = *attribute;
      if (++col >= kTextCols) {
        col = 0;
        ++row;
      }
    }
  }
  if (row >= kTextRows) {
    const uint8_t fill = attribute ? *attribute : CellAt(s, col, kTextRows - 1)[1];
    s.video.ScrollUp(1, fill, 0, 0, kTextRows - 1, kTextCols - 1);
    row = kTextRows - 1;
  }
  s.video.SetCursor(row, col);
}

// One character of the console output (direct video), in the console
// attribute.
void ConsoleChar(Machine::State& s, uint8_t ch) { PutScreenChar(s, ch, &s.console_attr); }

}  // namespace

// DOS teletype output at the BIOS cursor: characters keep the attribute of
// the cell they land on.
void TeletypeChar(Machine::State& s, uint8_t ch) {
  PutScreenChar(s, ch, nullptr);
  SyncCursorToBios(s);
}

namespace {

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool RectangleOk(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kTextCols && bottom <= kTextRows && left <= right &&
         top <= bottom;
}

}  // namespace

uint8_t* VideoMemory(uint16_t segment) { return EnterService().video.Segment(segment); }

void BiosSetCursor(uint8_t /*page*/, uint8_t row, uint8_t column) {
  Machine::State& s = EnterService();
  // A position off the screen hides the cursor, as programs use it to.
  MoveCursor(s, row, column);
  s.video.SetCursorVisible(row < kTextRows && column < kTextCols);
}

void BiosGetCursor(uint8_t* row, uint8_t* column) {
  Machine::State& s = EnterService();
  if (row) *row = static_cast<uint8_t>(s.video.CursorRow());
  if (column) *column = static_cast<uint8_t>(s.video.CursorColumn());
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
  Machine::State& s = EnterService();
  // A count of 0 clears the rectangle: nothing scrolls off then.
  if (lines > 0 && s.scroll_watcher && top <= bottom && left <= right && bottom < kTextRows &&
      right < kTextCols) {
    s.scroll_watcher(s.video.Displayed(), std::min<int>(lines, bottom - top + 1), top, left, bottom, right);
  }
  s.video.ScrollUp(lines, attribute, top, left, bottom, right);
}

void ConDirectVideo(bool direct) { EnterService().direct_video = direct; }

void ConTextSize(int* cols, int* rows) {
  EnterService();
  if (cols) *cols = kTextCols;
  if (rows) *rows = kTextRows;
}

void ConTextAttr(uint8_t attribute) { EnterService().console_attr = attribute; }

void ConClearScreen() {
  Machine::State& s = EnterService();
  s.video.ScrollUp(0, s.console_attr, 0, 0, kTextRows - 1, kTextCols - 1);
  MoveCursor(s, 0, 0);
  s.video.SetCursorVisible(true);
}

void ConGotoXY(int column, int row) {
  Machine::State& s = EnterService();
  // Positions off the screen are ignored, as the console routine does.
  if (column < 1 || column > kTextCols || row < 1 || row > kTextRows) return;
  MoveCursor(s, row - 1, column - 1);
  s.video.SetCursorVisible(true);
}

void ConClearEol() {
  Machine::State& s = EnterService();
  const int row = Clamp(s.video.CursorRow(), 0, kTextRows - 1);
  for (int col = Clamp(s.video.CursorColumn(), 0, kTextCols); col < kTextCols; ++col) {
    uint8_t* cell = CellAt(s, col, row);
    cell[0] = ' ';
    cell[1] = s.console_attr;
  }
}

void ConPutText(const char* text) {
  Machine::State& s = EnterService();
  if (!text) return;
  if (s.video.CursorRow() >= kTextRows || s.video.CursorColumn() >= kTextCols) {
    MoveCursor(s, Clamp(s.video.CursorRow(), 0, kTextRows - 1),
               Clamp(s.video.CursorColumn(), 0, kTextCols - 1));
  }
  for (const char* p = text; *p; ++p) ConsoleChar(s, static_cast<uint8_t>(*p));
  SyncCursorToBios(s);
  s.video.SetCursorVisible(true);
}

bool ConCopyOut(int left, int top, int right, int bottom, void* buffer) {
  Machine::State& s = EnterService();
  if (!buffer || !RectangleOk(left, top, right, bottom)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  const size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    std::memcpy(out, CellAt(s, left - 1, row - 1), width_bytes);
    out += width_bytes;
  }
  return true;
}

bool ConCopyIn(int left, int top, int right, int bottom, const void* buffer) {
  Machine::State& s = EnterService();
  if (!buffer || !RectangleOk(left, top, right, bottom)) return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    std::memcpy(CellAt(s, left - 1, row - 1), in, width_bytes);
    in += width_bytes;
  }
  return true;
}

int StdPrintf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int formatted = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Machine& machine = CurrentMachine();
  machine.InterruptPoint();
  Machine::State& s = machine.Internals();
  if (formatted < 0) return formatted;
  if (s.video.CursorRow() >= kTextRows || s.video.CursorColumn() >= kTextCols) {
    MoveCursor(s, Clamp(s.video.CursorRow(), 0, kTextRows - 1),
               Clamp(s.video.CursorColumn(), 0, kTextCols - 1));
  }
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) {
    const auto ch = static_cast<uint8_t>(text[i]);
    // Standard output is a text stream: a line feed goes out as CR LF.
    if (ch == '\n') TeletypeChar(s, '\r');
    TeletypeChar(s, ch);
  }
  SyncCursorToBios(s);
  s.video.SetCursorVisible(true);
  s.host.Flush(machine);
  return static_cast<int>(length);
}
