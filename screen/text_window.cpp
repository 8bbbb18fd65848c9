// The current text window: characters stored straight into video memory,
// the hardware cursor and scrolling through the BIOS video service.
#include "screen/text_window.h"

#include <cstdarg>
#include <cstdio>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/serial_hw.h"
#include "platform/text_screen.h"
#include "session/keyboard.h"

int16_t ScreenCols = 80;
int16_t ScreenRows = 25;
const char* KeyHints = "ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit ";
uint8_t ScreenAttr = 0x1F;
uint8_t StatusAttr = 0x2F;
uint8_t HighlightAttr = 0x76;
int16_t CrAddsLf = 0;

namespace {

constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kBlank = 0x20;
constexpr uint16_t kBel = 7;
constexpr uint16_t kBs = 8;
constexpr uint16_t kLf = 10;
constexpr uint16_t kCr = 13;

TextWindow Window = {0, 0, 0, 0, 79, 24, 80, 25, 0, 0, 0x07};
TextWindow SaveSlot;
uint8_t FillChar = kBlank;
uint16_t Segment = kColourVideoSegment;

// Video memory of the selected segment, looked up again when the machine
// behind the platform services changes.
uint8_t* VideoBase;
const Machine* VideoOwner;

uint8_t* Video() {
  const Machine* machine = &CurrentMachine();
  if (VideoBase == nullptr || VideoOwner != machine) {
    VideoBase = VideoMemory(Segment);
    VideoOwner = machine;
  }
  return VideoBase;
}

void StoreCell(uint16_t offset, uint8_t character) {
  uint8_t* cell = Video() + offset;
  cell[0] = character;
  cell[1] = Window.attribute;
}

uint16_t RowStart() {
  return static_cast<uint16_t>((Window.top + Window.row) * kRowBytes + Window.left * 2);
}

// One character as WinPutString handles it (CR never adds an LF), without
// placing the hardware cursor; returns whether the cursor moved.
bool PutOne(uint16_t c) {
  switch (c) {
    case kBel:
      return false;
    case kBs:
      if (Window.column == 0) return false;
      --Window.column;
      Window.writePos -= 2;
      StoreCell(Window.writePos, kBlank);
      return true;
    case kLf:
      if (Window.row < Window.height - 1) {
        ++Window.row;
        Window.writePos += kRowBytes;
        return true;
      }
      ScrollWindowUp(1);  // the cursor stays where it is
      return false;
    case kCr:
      Window.writePos -= static_cast<uint16_t>(2 * Window.column);
      Window.column = 0;
      return true;
    default:
      break;
  }
  StoreCell(Window.writePos, static_cast<uint8_t>(c & 0xFF));
  Window.writePos += 2;
  ++Window.column;
  if (Window.column >= static_cast<int>(Window.width)) {
    // Wrap as soon as the last cell of a row is written.
    Window.column = 0;
    if (Window.row < Window.height - 1) {
      ++Window.row;
    } else {
      ScrollWindowUp(1);
    }
    Window.writePos = RowStart();
  }
  return true;
}

bool IsPlain(uint8_t c) { return c != kBel && c != kBs && c != kLf && c != kCr; }

// Stores the leading plain characters of `bytes` that land before the last
// cell of the cursor's row, as PutOne would one by one; returns how many.
// The window's position is kept in locals, since stores into video memory
// could alias it.
int PutPlainRun(const uint8_t* bytes, int count) {
  int room = static_cast<int>(Window.width) - 1 - Window.column;
  if (room > count) room = count;
  if (room <= 0) return 0;
  uint8_t* cell = Video() + Window.writePos;
  const uint8_t attribute = Window.attribute;
  int n = 0;
  while (n < room && IsPlain(bytes[n])) {
    cell[2 * n] = bytes[n];
    cell[2 * n + 1] = attribute;
    ++n;
  }
  Window.column = static_cast<int8_t>(Window.column + n);
  Window.writePos = static_cast<uint16_t>(Window.writePos + 2 * n);
  return n;
}

void LineFeed() {
  if (PutOne(kLf)) PlaceCursor();
}

}  // namespace

const TextWindow& CurrentWindow() { return Window; }
uint16_t VideoSegment() { return Segment; }

void SelectVideoSegment() {
  Segment = BiosDataByte(kBiosVideoMode) == kMonochromeMode ? kMonoVideoSegment
                                                             : kColourVideoSegment;
  VideoBase = nullptr;
}

void SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Window.left = static_cast<uint8_t>(left);
  Window.top = static_cast<uint8_t>(top);
  Window.right = static_cast<uint8_t>(right);
  Window.bottom = static_cast<uint8_t>(bottom);
  Window.width = static_cast<uint16_t>(right - left + 1);
  Window.height = static_cast<uint16_t>(bottom - top + 1);
  Window.origin = static_cast<uint16_t>(top * kRowBytes + left * 2);
  WinGotoXY(0, 0);
}

void ClearWindow(int16_t character) {
  FillChar = static_cast<uint8_t>(character);
  uint8_t* video = Video();
  const uint16_t cell = static_cast<uint16_t>(Window.attribute << 8 | FillChar);
  for (int row = 0; row < Window.height; ++row) {
    uint8_t* at = video + Window.origin + row * kRowBytes;
    for (int column = 0; column < Window.width; ++column) {
      at[2 * column] = static_cast<uint8_t>(cell & 0xFF);
      at[2 * column + 1] = static_cast<uint8_t>(cell >> 8);
    }
  }
  WinGotoXY(0, 0);
}

void WinGotoXY(int16_t column, int16_t row) {
  Window.column = static_cast<int8_t>(column);
  Window.row = static_cast<int8_t>(row);
  Window.writePos = static_cast<uint16_t>((Window.top + Window.row) * kRowBytes +
                                          (Window.left + Window.column) * 2);
  PlaceCursor();
}

uint16_t WinGetCursor() {
  return static_cast<uint16_t>(static_cast<uint8_t>(Window.row) << 8 |
                               static_cast<uint8_t>(Window.column));
}

void WinSetCursor(uint16_t cursor) {
  WinGotoXY(static_cast<int8_t>(cursor & 0xFF), static_cast<int8_t>(cursor >> 8));
}

void SetTextAttr(int16_t attribute) { Window.attribute = static_cast<uint8_t>(attribute); }

void WinPutChar(int16_t character) {
  const uint16_t c = static_cast<uint16_t>(character);
  if (PutOne(c)) PlaceCursor();
  if (c == kCr && CrAddsLf) LineFeed();
}

void WinPutBytes(const uint8_t* bytes, int count) {
  // The hardware cursor follows the logical one after every WinPutChar, so
  // placing it once after the last byte ends in the same state.
  bool moved = false;
  int i = 0;
  while (i < count) {
    const int run = PutPlainRun(bytes + i, count - i);
    if (run > 0) {
      moved = true;
      i += run;
      continue;
    }
    moved = PutOne(bytes[i]) || moved;
    if (bytes[i] == kCr && CrAddsLf) moved = PutOne(kLf) || moved;
    ++i;
  }
  if (moved) PlaceCursor();
}

void WinPutString(const char* text) {
  for (; *text != '\0'; ++text) {
    PutOne(static_cast<uint8_t>(*text));
  }
  PlaceCursor();
}

int16_t WinPrintf(const char* format, ...) {
  char buffer[120];
  va_list args;
  va_start(args, format);
  const int count = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (count < 0) return 0;
  WinPutString(buffer);  // longer output was cut to 119 characters
  return static_cast<int16_t>(count < static_cast<int>(sizeof buffer) ? count
                                                                      : sizeof buffer - 1);
}

void SaveWindow() { SaveSlot = Window; }

void RestoreWindow() {
  Window = SaveSlot;
  PlaceCursor();
}

void ScrollWindowUp(int16_t lines) {
  BiosScrollUp(static_cast<uint8_t>(lines), Window.attribute, Window.top, Window.left,
               Window.bottom, Window.right);
}

void PlaceCursor() {
  BiosSetCursor(0, static_cast<uint8_t>(Window.top + Window.row),
                static_cast<uint8_t>(Window.left + Window.column));
}

namespace {

// Prompt answers are echoed like every other output of the window, so they
// wrap and scroll inside it and never reach the key hints' row.
void EchoInWindow(uint8_t character) {
  const char text[2] = {static_cast<char>(character), '\0'};
  WinPutString(text);
}

}  // namespace

void InitScreen() {
  SetLineEcho(EchoInWindow);
  SetKeyboardNotice(WinPutString);
  int cols = kTextCols;
  int rows = kTextRows;
  ConTextSize(&cols, &rows);
  ScreenCols = static_cast<int16_t>(cols);
  ScreenRows = static_cast<int16_t>(rows);
  if (BiosDataByte(kBiosVideoMode) == kMonochromeMode) {
    ScreenAttr = 0x07;
    StatusAttr = 0x07;
    HighlightAttr = 0x70;
  }
  ConTextAttr(ScreenAttr);
  ConClearScreen();
  ConGotoXY(1, ScreenRows);
  ConClearEol();
  ConPutText(KeyHints);
}
