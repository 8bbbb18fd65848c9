/*
 * Switches output between the upper and lower half window, parking one window's cursor word while
 * the other is in use.
 */
#include "screen/port_windows.h"

#include "screen/text_window.h"
#include "session/session_state.h"

void SetPortWindow(int16_t port) {
  int16_t right = static_cast<int16_t>(ScreenCols - 1);
  if (port == 1) {
    SetWindow(0, 0, right, static_cast<int16_t>(SplitRow - 1));
  } else {
    SetWindow(0, static_cast<int16_t>(SplitRow + 1), right, static_cast<int16_t>(ScreenRows - 2));
  }
}

uint16_t& SavedCursor(int16_t port) { return port == 1 ? Com1Cursor : Com2Cursor; }

bool VisitPortWindow(int16_t port) {
  if (port == CurrentPort) return false;
  // Read the cursor before switching: SetWindow moves it to 0,0, which would lose the old
  // position.
  SavedCursor(CurrentPort) = WinGetCursor();
  SetPortWindow(port);
  WinSetCursor(SavedCursor(port));
  return true;
}

void LeavePortWindow(int16_t port) {
  SavedCursor(port) = WinGetCursor();
  SetPortWindow(CurrentPort);
  WinSetCursor(SavedCursor(CurrentPort));
}
