// The status line: port, baud rate, parity, data bits and stop bits of a
// port's settings in five fields on one screen row, 17 cells from StatusCol:
// "COM1: 57600,N,8,1". Fields are drawn through the current window (callers
// make it the full screen) and clipped at its right edge; the window's
// bottom-right cell is never written, since writing it would scroll the
// screen. An index that no table holds shows as '?' instead of reaching one.
#pragma once

#include <cstdint>

extern int16_t StatusCol;
extern int16_t StatusRow;

void ResetStatusPos();
void SetStatusPos(int16_t column, int16_t row);
void DrawStatusField(int16_t field, int16_t attribute);
void DrawStatusLine(int16_t port, int16_t attribute);
