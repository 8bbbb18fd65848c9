// Text screen of the virtual PC: video memory, interrupt 10h and the
// runtime's console services.
//
// Video memory is 80 x 25 cells of 16 bits (character in the low byte,
// attribute in the high byte), 160 bytes per row, at segment 0xB800, or
// 0xB000 when the BIOS video mode byte is 7. A stored cell shows at once.
// The console services write video memory directly and count rows and
// columns from 1, as the runtime's console routines do. Standard output is
// written like DOS teletype output at the cursor, so it can never scramble
// the host terminal.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonoVideoSegment = 0xB000;
inline constexpr int kTextCols = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kRowBytes = 160;

// The far pointer segment:0000 into video memory; nullptr for a segment that
// holds no video memory.
uint8_t* VideoMemory(uint16_t segment);

// Interrupt 10h function 02h: cursor position on page 0.
void BiosSetCursor(uint8_t page, uint8_t row, uint8_t column);
// Interrupt 10h function 03h: cursor position of page 0.
void BiosGetCursor(uint8_t* row, uint8_t* column);
// Interrupt 10h function 06h: scroll the rectangle up by `lines` (0 clears
// it); the freed rows become blanks in `attribute`.
void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                  uint8_t bottom, uint8_t right);

// Console services. Coordinates are 1-based, inclusive.
void ConDirectVideo(bool direct);
void ConTextSize(int* cols, int* rows);
void ConTextAttr(uint8_t attribute);
void ConClearScreen();                 // blanks in the console attribute, cursor 1,1
void ConGotoXY(int column, int row);   // moves the hardware cursor
void ConClearEol();                    // cursor to end of row, console attribute
void ConPutText(const char* text);     // at the cursor, console attribute
// Copy a rectangle of cells (character, attribute pairs, row by row) into
// `buffer` and back. `buffer` holds (right-left+1)*(bottom-top+1)*2 bytes.
bool ConCopyOut(int left, int top, int right, int bottom, void* buffer);
bool ConCopyIn(int left, int top, int right, int bottom, const void* buffer);

// Standard output, written like DOS teletype output at the cursor: CR, LF,
// BS and BEL are interpreted, the screen scrolls at the bottom row. As on a
// text stream, "\n" goes out as CR LF. Characters keep the attribute of the
// cell they land on. Output longer than 255 characters is cut.
int StdPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
