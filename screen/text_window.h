// The one current text window on the 80 x 25 text screen, its save slot, and
// the screen set-up. Characters are stored straight into video memory; only
// the hardware cursor and scrolling go through the BIOS video service.
#pragma once

#include <cstdint>

struct TextWindow {
  int8_t column;
  int8_t row;
  uint8_t left;
  uint8_t top;
  uint8_t right;
  uint8_t bottom;
  uint16_t width;
  uint16_t height;
  uint16_t origin;
  uint16_t writePos;
  uint8_t attribute;
};

extern int16_t ScreenCols;
extern int16_t ScreenRows;
extern const char* KeyHints;
extern uint8_t ScreenAttr;
extern uint8_t StatusAttr;
extern uint8_t HighlightAttr;
extern int16_t CrAddsLf;

// The current window (read-only view, for the Parts that need its geometry).
const TextWindow& CurrentWindow();
uint16_t VideoSegment();

void SelectVideoSegment();
void SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);
void ClearWindow(int16_t character);
void WinGotoXY(int16_t column, int16_t row);
uint16_t WinGetCursor();
void WinSetCursor(uint16_t cursor);
void SetTextAttr(int16_t attribute);
void WinPutChar(int16_t character);
void WinPutString(const char* text);
// WinPutChar for each byte (CR adds an LF while CrAddsLf is set), with the
// hardware cursor placed once at the end: the same screen and cursor as
// byte by byte, for a burst of received bytes.
void WinPutBytes(const uint8_t* bytes, int count);
int16_t WinPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SaveWindow();
void RestoreWindow();
void ScrollWindowUp(int16_t lines);
void PlaceCursor();
void InitScreen();
