#include "terminal/two_window_keys.h"

#include <cstdio>
#include <iterator>

#include "platform/clock.h"
#include "screen/setup_dialog.h"
#include "screen/status_line.h"
#include "screen/text_window.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/auto_load.h"
#include "terminal/line_mode.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"
#include "terminal/two_window.h"
#include "transfer/image_download.h"

namespace {

// The controller needs a moment to prompt for the value after "date\r" or
// "time\r"; the receive rings keep filling meanwhile.
constexpr unsigned kCommandPauseMs = 100;

int16_t* QuitFlag;

void SendFormatted(const char* command, const char* format, int a, int b, int c) {
  char text[120];
  SendCurrentString(command);
  PauseMs(kCommandPauseMs);
  std::snprintf(text, sizeof text, format, a, b, c);
  SendCurrentString(text);
}

void SendTime() {
  int hour = 0, minute = 0, second = 0;
  GetTime(&hour, &minute, &second);
  SendFormatted("time\r", "%02d:%02d:%02d\r", hour, minute, second);
}

void SendDate() {
  int day = 0, month = 0, year = 0;
  GetDate(&day, &month, &year);
  SendFormatted("date\r", "%02d-%02d-%04d\r", month, day, year);
}

void Download() { AltEDownload(false); }
void DirA() { SendCurrentString("dir a:\r"); }
void DirB() { SendCurrentString("dir b:\r"); }
void SwitchLineMode() { LineModeSwitchTwoWindow(TwoWindowLineContext()); }
void Quit() { *QuitFlag = 1; }

void Setup() {
  SetStatusPos(0, CurrentPort == 1 ? SplitRow : static_cast<int16_t>(ScreenRows - 1));
  RunSetup();
}

void RunAndLoad() {
  RunAfterLoad = 1;
  StartAutoLoad();
}

// ALT_1 and ALT_2 push a TAB, so that the switch happens in a later turn.
void ToCom1() {
  if (CurrentPort == 2) PushKey(key::kTab);
}
void ToCom2() {
  if (CurrentPort == 1) PushKey(key::kTab);
}

void ToggleCrAddsLf() { CrAddsLf = CrAddsLf == 0 ? 1 : 0; }

void SwitchChecksum() {
  if (LineMode != 0) ChecksumSwitch();
}

struct KeyRow {
  uint16_t code;
  void (*action)();
};

constexpr KeyRow kKeyTable[] = {
    {key::kTab, SwitchCurrentWindow},
    {key::kAltE, Download},
    {key::kAltT, SendTime},
    {key::kAltU, TwoWindowImageDownload},
    {key::kAltA, DirA},
    {key::kAltD, SendDate},
    {key::kAltL, SwitchLineMode},
    {key::kAltX, Quit},
    {key::kAltC, Setup},
    {key::kAltB, DirB},
    {key::kF2, PromptAutoFile},
    {key::kF5, AutoRun},
    {key::kF6, PromptAutoParams},
    {key::kF8, RunAndLoad},
    {key::kF9, StartAutoLoad},
    {key::kAlt1, ToCom1},
    {key::kAlt2, ToCom2},
    {key::kCtrlF12, ToggleCrAddsLf},
    {key::kAltF12, SwitchChecksum},
};
static_assert(std::size(kKeyTable) == 19);

const KeyRow* FindRow(uint16_t code) {
  for (const KeyRow& row : kKeyTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

void PlainCharacter(uint16_t code) {
  if (LineMode == CurrentPort) {
    LineEditorStep(TwoWindowLineContext(), code);
  } else {
    SendCurrentChar(static_cast<uint8_t>(code));
  }
}

}  // namespace

bool IsTwoWindowCommandKey(uint16_t code) { return FindRow(code) != nullptr; }

void DispatchTwoWindowKey(uint16_t code, int16_t* quit) {
  QuitFlag = quit;
  if (const KeyRow* row = FindRow(code)) {
    row->action();
    return;
  }
  int16_t value = static_cast<int16_t>(code);
  if (value >= 0 && value <= 0xFF) PlainCharacter(code);
  // Everything else (F1, CTRL_F2, CTRL_F4, ALT_F2, ALT_F9, grey keys ...)
  // has no effect here.
}
