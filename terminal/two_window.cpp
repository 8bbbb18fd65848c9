#include "terminal/two_window.h"

#include "platform/clock.h"
#include "screen/port_windows.h"
#include "screen/status_line.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "terminal/line_mode.h"
#include "terminal/terminal_loop.h"
#include "terminal/two_window_keys.h"
#include "transfer/image_download.h"


namespace {

constexpr uint16_t kAltE = 0x1200;
constexpr int16_t kPortLabelAttr = 0x6E;
constexpr int16_t kExclamation = 0x21;

int16_t OtherPort(int16_t port) { return port == 1 ? 2 : 1; }

void OpenWithSettings(int16_t iPort) {
  int index = iPort - 1;
  OpenPort(iPort, BaudRates[PortSettings.BaudIndex[index]],
           DataBitsValues[PortSettings.DataBitsIndex[index]], PortSettings.ParityIndex[index],
           StopBitsValues[PortSettings.StopBitsIndex[index]]);
}

void MakeCurrent(int16_t port) {
  CurrentPort = port == 1 ? 1 : 2;
  ActivePort = static_cast<int16_t>(CurrentPort - 1);
}

void Enter(int16_t port) {
  Com1Cursor = 0;
  Com2Cursor = 0;
  SplitRow = static_cast<int16_t>(ScreenRows / 2);
  LineMode = 0;

  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 1));
  // Cleared in the terminal's own attribute, not in whatever line mode or a
  // status line left behind, so both windows start as plain terminal text.
  SetTextAttr(NormalAttr);
  ClearWindow(' ');
  SetStatusPos(0, SplitRow);
  DrawStatusLine(0, kPortLabelAttr);
  SetStatusPos(0, static_cast<int16_t>(ScreenRows - 1));
  DrawStatusLine(1, kPortLabelAttr);
  SetTextAttr(NormalAttr);

  OpenWithSettings(1);
  OpenWithSettings(2);

  MakeCurrent(port);
  SetPortWindow(CurrentPort);  // cursor at the top left
}

// Shows what port P has received in its window; '!' pushes ALT_E only for
// the current window's port. Returns whether anything was there.
bool NormalReceive(int16_t port) {
  if (CharReady(port) <= 0) return false;
  bool switched = VisitPortWindow(port);
  while (CharReady(port) > 0) {
    int16_t byte = ReceiveChar(port);
    if (byte < 0) break;
    WinPutChar(byte);
    if (port == CurrentPort && AutoLoadArmed && byte == kExclamation) PushKey(kAltE);
  }
  if (switched) LeavePortWindow(port);
  return true;
}

// One turn; returns whether it found anything to do.
bool Turn(int16_t* quit) {
  bool busy = false;
  FeedTypeAhead();
  if (KeyReady() != 0) {
    DispatchTwoWindowKey(ReadKey(), quit);
    busy = true;
  }
  if (LineMode == CurrentPort) {
    if (CharReady(CurrentPort) > 0) busy = true;
    LineReceiveStep(TwoWindowLineContext(), true);
  }
  if (LineMode != 1 && NormalReceive(1)) busy = true;
  if (LineMode != 2 && NormalReceive(2)) busy = true;
  return busy;
}

void Leave() {
  ClosePort(1);
  ClosePort(2);
  ResetStatusPos();
}

}  // namespace

void SendCurrentChar(uint8_t c) { SendChar(CurrentPort, c); }

void SendCurrentString(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) SendCurrentChar(static_cast<uint8_t>(*p));
}

void SwitchCurrentWindow() {
  int16_t from = CurrentPort;
  SavedCursor(from) = WinGetCursor();
  MakeCurrent(OtherPort(from));
  SetPortWindow(CurrentPort);
  WinSetCursor(SavedCursor(CurrentPort));
}

void TwoWindowLoop(int16_t port) {
  int16_t quit = 0;
  Enter(port);
  TwoWindowRunning = true;
  while (!quit) {
    // Nothing waiting: sleep until a key, a byte or a tick that matters.
    if (!Turn(&quit) && !quit) Halt();
  }
  TwoWindowRunning = false;
  Leave();
}

void EnterTwoWindowMode() {
  ClosePort(static_cast<int16_t>(ActivePort + 1));
  TwoWindowLoop(static_cast<int16_t>(ActivePort + 1));
  InitScreen();
  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 2));
  SetTextAttr(NormalAttr);
  ClearWindow(' ');
  SelectPort(ActivePort);
}

void TwoWindowImageDownload() {
  ClosePort(CurrentPort);
  SetStatusPos(0, CurrentPort == 1 ? SplitRow : static_cast<int16_t>(ScreenRows - 1));
  SelectPort(static_cast<int16_t>(CurrentPort - 1));
  DownloadImage();
  SaveWindow();
  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 1));
  DrawStatusLine(static_cast<int16_t>(CurrentPort - 1), kPortLabelAttr);
  RestoreWindow();
  SetTextAttr(NormalAttr);
  WinPutString("\n\rBack to Terminal mode\n\r");
}
