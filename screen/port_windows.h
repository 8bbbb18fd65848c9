// The two half windows of two-window mode: COM1's above the split row, COM2's
// below it. Only one window is written at a time; the other window's cursor
// word waits in its slot until that window is visited or made current.
#pragma once

#include <cstdint>

// Makes the half window of `port` (1 = COM1, else COM2) the current window.
void SetPortWindow(int16_t port);
// The slot that keeps the cursor word of `port`'s window.
uint16_t& SavedCursor(int16_t port);

// Writing into a window that may not be the current one. VisitPortWindow
// keeps the current window's cursor and makes `port`'s window current with
// its own cursor; it returns whether it switched. LeavePortWindow undoes a
// switch. CurrentPort and ActivePort do not change.
bool VisitPortWindow(int16_t port);
void LeavePortWindow(int16_t port);
