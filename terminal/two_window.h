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

extern int16_t CurrentPort;   // iPort of the current window
extern int16_t SplitRow;      // ScreenRows / 2, set at each entry
extern uint16_t Com1Cursor;   // saved cursor words (column low, row high)
extern uint16_t Com2Cursor;

void SendCurrentChar(uint8_t c);
void SendCurrentString(const char* text);
// Runs until ALT_X. `port` 1 starts in the COM1 window, any other value in
// the COM2 window. Both ports are closed on return.
void TwoWindowLoop(int16_t port);
// The CTRL_F2 row of the full-screen key table.
void EnterTwoWindowMode();

// Whether TwoWindowLoop is running, so that the half windows are on screen.
bool TwoWindowModeRunning();

// Makes the half window of `port` (1 = COM1, else COM2) the current window.
void SetPortWindow(int16_t port);
// The slot that keeps the cursor word of `port`'s window.
uint16_t& SavedCursor(int16_t port);
// TAB: the other window becomes current, each window keeping its cursor.
void SwitchCurrentWindow();

// Writing into a window that may not be the current one. VisitPortWindow
// keeps the current window's cursor and makes `port`'s window current with
// its own cursor; it returns whether it switched. LeavePortWindow undoes a
// switch. CurrentPort and ActivePort do not change.
bool VisitPortWindow(int16_t port);
void LeavePortWindow(int16_t port);
