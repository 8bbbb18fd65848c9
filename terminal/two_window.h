// Two-window mode: COM1 above, COM2 below, typing to the current window.
//
// Both ports stay open while the mode runs. Each port's input is written
// into its own half window as it arrives; keys go to the port of the current
// window. Only one window is written at a time: the live cursor is the text
// screen's own, and the other window's cursor word waits in its slot
// (Com1Cursor or Com2Cursor) until that window is visited or made current.
//
//   rows 0 .. SplitRow-1              COM1 window
//   row  SplitRow                     COM1 status line, from column 0
//   rows SplitRow+1 .. ScreenRows-2   COM2 window
//   row  ScreenRows-1                 COM2 status line, from column 0
#pragma once

#include <cstdint>

#include "session/session_state.h"

void SendCurrentChar(uint8_t c);
void SendCurrentString(const char* text);
// Runs until ALT_X. `port` 1 starts in the COM1 window, any other value in
// the COM2 window. Both ports are closed on return.
void TwoWindowLoop(int16_t port);
// The CTRL_F2 row of the full-screen key table.
void EnterTwoWindowMode();

// TAB: the other window becomes current, each window keeping its cursor.
void SwitchCurrentWindow();

// ALT_U: the OS image download of the current window's port.
void TwoWindowImageDownload();
