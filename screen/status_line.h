// The status line: port, baud rate, parity, data bits and stop bits of a
// port's settings in five fields on one screen row.
#pragma once

#include <cstdint>

extern int16_t StatusCol;
extern int16_t StatusRow;

void ResetStatusPos();
void SetStatusPos(int16_t column, int16_t row);
void DrawStatusField(int16_t field, int16_t attribute);
void DrawStatusLine(int16_t port, int16_t attribute);
