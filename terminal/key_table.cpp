// The full-screen key table. Each row calls the action of the module that
// owns it; the rows of this module are the port keys, the clock commands,
// CTRL_F12 and ALT_X.
#include "terminal/key_table.h"

#include <array>

#include "screen/help_viewer.h"
#include "screen/setup_dialog.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/auto_load.h"
#include "terminal/clock_commands.h"
#include "terminal/hex_monitor.h"
#include "terminal/line_mode.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"
#include "terminal/two_window.h"
#include "transfer/block_download.h"
#include "transfer/image_download.h"

namespace {

// Set by AltX and read by TerminalLoop between turns, so the turn that dispatched ALT_X still
// shows its received bytes before shut-down begins.
bool Quit;

void AltE() { AltEDownload(true); }

void AltU() {
  DownloadImage();
  WinPutString("\n\rBack to Terminal mode\n\r");
}

void AltX() { Quit = true; }

// RunAfterLoad has to be set before the call: StartAutoLoad clears it when "load\r" cannot be
// queued, and setting it afterwards would leave a run pending with no download armed.
void F8() {
  RunAfterLoad = 1;
  StartAutoLoad();
}

// Works on a copy of the count, so MultiFileCount still holds the full list for the next press.
// With no names listed, nothing is typed or armed.
void AltF9() {
  MultiFilesLeft = MultiFileCount;
  if (MultiFilesLeft != 0) StartAutoLoad();
}

void Alt1() { SelectPort(0); }
void Alt2() { SelectPort(1); }

void CtrlF12() { CrAddsLf = CrAddsLf ? 0 : 1; }

void AltF12() {
  if (LineMode != 0) ChecksumSwitch();
}

// The size must equal the number of rows. With 21 kept and one row removed, the last entry would
// be zeroed, and DispatchKey(0) would match it and call a null action.
constexpr std::array<KeyBinding, 21> kKeyTable = {{
    {key::kAltE, "ALT_E", AltE},
    {key::kAltT, "ALT_T", SendTimeCommand},
    {key::kAltU, "ALT_U", AltU},
    {key::kAltD, "ALT_D", SendDateCommand},
    {key::kAltL, "ALT_L", LineModeSwitchFullScreen},
    {key::kAltX, "ALT_X", AltX},
    {key::kAltC, "ALT_C", RunSetup},
    {key::kF1, "F1", ShowHelp},
    {key::kF2, "F2", PromptAutoFile},
    {key::kF5, "F5", AutoRun},
    {key::kF6, "F6", PromptAutoParams},
    {key::kF8, "F8", F8},
    {key::kF9, "F9", StartAutoLoad},
    {key::kCtrlF2, "CTRL_F2", EnterTwoWindowMode},
    {key::kCtrlF4, "CTRL_F4", HexMonitor},
    {key::kAltF2, "ALT_F2", PromptMultiFiles},
    {key::kAltF9, "ALT_F9", AltF9},
    {key::kAlt1, "ALT_1", Alt1},
    {key::kAlt2, "ALT_2", Alt2},
    {key::kCtrlF12, "CTRL_F12", CtrlF12},
    {key::kAltF12, "ALT_F12", AltF12},
}};

constexpr uint16_t kLastPlainCharacter = 0x00FF;

}  // namespace

std::span<const KeyBinding> FullScreenKeyTable() { return kKeyTable; }

const KeyBinding* FindKeyBinding(uint16_t code) {
  for (const KeyBinding& binding : kKeyTable) {
    if (binding.code == code) return &binding;
  }
  return nullptr;
}

// The table is searched first, so a code bound there is never sent as a character, even one below
// 0x0100.
void DispatchKey(uint16_t code) {
  if (const KeyBinding* binding = FindKeyBinding(code)) {
    binding->action();
    return;
  }
  // Code 0 is dropped with the codes from 0x0100 up, so the cast to one byte below loses nothing:
  // 0x0071 goes out as 'q'.
  if (code > kLastPlainCharacter || code == 0) return;  // grey keys, F3, F11, ...
  if (LineMode != 0) {
    LineEditorStep(FullScreenLineContext(), code);
    return;
  }
  // Refused without a register access while no port is open.
  SendChar(static_cast<int16_t>(ActivePort + 1), static_cast<uint8_t>(code));
}

bool QuitRequested() { return Quit; }
void ClearQuitRequest() { Quit = false; }
