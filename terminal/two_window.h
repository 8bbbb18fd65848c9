// Two-window mode: COM1 above, COM2 below, typing to the current window.
#pragma once

#include <cstdint>

extern int16_t CurrentPort;
extern int16_t SplitRow;
extern uint16_t Com1Cursor;
extern uint16_t Com2Cursor;

void SendCurrentChar(uint8_t c);
void SendCurrentString(const char* text);
void TwoWindowLoop(int16_t port);
// The CTRL_F2 row of the full-screen key table.
void EnterTwoWindowMode();
