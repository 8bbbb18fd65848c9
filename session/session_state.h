// The state of the session that every part of the program reads: which port
// the terminal talks to, which mode holds it, what the automation has armed,
// and where the two windows of two-window mode stand. Each item is changed
// by the part that owns it (named beside it); the others only read it.
#pragma once

#include <cstdint>

// The full-screen terminal's.
extern int16_t ActivePort;     // 0 COM1, 1 COM2
extern int16_t StartPort;      // the port the terminal started on
extern int16_t LineMode;       // line command mode's port, 0 off
inline constexpr int16_t NormalAttr = 0x0007;

// The automation's.
extern int16_t AutoLoadArmed;
extern int16_t RunAfterLoad;

// Two-window mode's.
extern int16_t CurrentPort;   // iPort of the current window
extern int16_t SplitRow;      // ScreenRows / 2, set at each entry
extern uint16_t Com1Cursor;   // saved cursor words (column low, row high)
extern uint16_t Com2Cursor;
extern bool TwoWindowRunning;
bool TwoWindowModeRunning();

// The settings file's download names.
inline constexpr int kAutoFileSize = 120;
inline constexpr int kAutoParamSize = 20;
inline constexpr int kMultiFileSize = 40;
inline constexpr int kMultiFileMax = 10;

extern char AutoFile[kAutoFileSize];
extern char AutoParams[4][kAutoParamSize];
extern char MultiFileList[kMultiFileMax][kMultiFileSize];
extern int16_t MultiFileCount;
