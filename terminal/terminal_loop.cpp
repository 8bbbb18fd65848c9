// Start-up, the full-screen terminal loop and shut-down, and the choice of
// the active port.
#include "terminal/terminal_loop.h"

#include "platform/clock.h"
#include "platform/serial_hw.h"
#include "platform/text_screen.h"
#include "screen/status_line.h"
#include "screen/text_window.h"
#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/key_table.h"
#include "terminal/line_mode.h"
#include "terminal/settings_file.h"


namespace {

constexpr int16_t kPortLabelAttr = 0x6E;
constexpr int16_t kExclamation = 0x21;

constexpr const char* kBanner =
    "****************************************\n\r"
    "****  Zovur Ver. 1.01.2 04/14/2000  ****\n\r"
    "***        Press F1 for help.        ***\n\r"
    "****************************************\n\r";

template <typename T, int N>
T TableEntry(const T (&table)[N], int16_t index, T invalid) {
  return index >= 0 && index < N ? table[index] : invalid;
}

// Opens port `index` with what its PortSettings select. An index out of its
// table gives a value OpenPort refuses, so the port stays closed.
void OpenWithSettings(int16_t index) {
  OpenPort(static_cast<int16_t>(index + 1),
           TableEntry(BaudRates, PortSettings.BaudIndex[index], int32_t{0}),
           TableEntry(DataBitsValues, PortSettings.DataBitsIndex[index], int16_t{0}),
           PortSettings.ParityIndex[index],
           TableEntry(StopBitsValues, PortSettings.StopBitsIndex[index], int16_t{0}));
}

// Every byte waiting on the active port, shown; every '!' while a download
// is armed pushes one ALT_E, right after it is shown. Returns whether any
// byte was there.
bool ShowReceived() {
  const int16_t port = static_cast<int16_t>(ActivePort + 1);
  uint8_t burst[256];
  bool shown = false;
  for (;;) {
    const int16_t count = ReceiveWaiting(port, burst, static_cast<int16_t>(sizeof burst));
    if (count <= 0) return shown;
    shown = true;
    int start = 0;
    if (AutoLoadArmed) {
      for (int i = 0; i < count; ++i) {
        if (burst[i] != kExclamation) continue;
        WinPutBytes(burst + start, i + 1 - start);
        PushKey(key::kAltE);
        start = i + 1;
      }
    }
    WinPutBytes(burst + start, count - start);
  }
}

void SetUp() {
  SelectVideoSegment();
  ResetStatusPos();
  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 2));
  SetTextAttr(NormalAttr);
  ClearWindow(' ');
  WinPutString(kBanner);
  LoadSettings();
  PushKey(StartPort == 0 ? key::kAlt1 : key::kAlt2);
}

// One turn; returns whether it found anything to do.
bool Turn() {
  FeedTypeAhead();
  bool busy = false;
  if (KeyReady() != 0) {
    DispatchKey(ReadKey());
    busy = true;
  }
  if (LineMode == 0) {
    busy = ShowReceived() || busy;
  } else {
    LineReceiveStep(FullScreenLineContext(), false);
    // The step takes at most one byte; more may be waiting.
    busy = busy || CharReady(static_cast<int16_t>(ActivePort + 1)) > 0;
  }
  return busy || TypeAheadPending() != 0;
}

// Looked at right before halting, with no interrupt point after the last
// look: a key or byte that an interrupt point of the turn delivered must not
// sleep until the next event.
bool NothingWaiting() {
  return KeyReady() == 0 && CharReady(static_cast<int16_t>(ActivePort + 1)) == 0 &&
         TypeAheadPending() == 0;
}

void ShutDown() {
  SaveSettings();
  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 1));
  ClosePort(static_cast<int16_t>(ActivePort + 1));
  // A port that ALT_1 or ALT_2 left open must not keep its handler installed.
  ClosePort(static_cast<int16_t>(2 - ActivePort));
  ClearWindow(' ');
}

}  // namespace

void SelectPort(int16_t index) {
  if (index != 0 && index != 1) return;
  if (BiosDataWord(static_cast<uint16_t>(kBiosComBase + 2 * index)) == 0) return;
  SaveWindow();
  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 1));
  ActivePort = index;
  OpenWithSettings(index);
  DrawStatusLine(index, kPortLabelAttr);
  RestoreWindow();
}

void SendString(const char* text) {
  const int16_t port = static_cast<int16_t>(ActivePort + 1);
  for (; *text != '\0'; ++text) SendChar(port, static_cast<uint8_t>(*text));
}

int16_t TerminalLoop() {
  ClearQuitRequest();
  SetUp();
  while (!QuitRequested()) {
    if (!Turn() && !QuitRequested() && NothingWaiting()) Halt();
  }
  ShutDown();
  return 0;
}

int ZovurMain() {
  ConDirectVideo(true);
  InitScreen();
  CaptureAllPortSettings();
  return TerminalLoop();
}
