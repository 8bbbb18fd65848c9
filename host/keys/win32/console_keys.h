// Win32 console key events to BIOS keystroke codes.
//
// A console key event carries the PC scan code, the virtual key and the
// modifier state, so the keystroke is built from them directly: the codes
// are the ones the key decoder gives for the same keys typed in a terminal
// (Alt+letters, F-keys with Ctrl, Alt and Shift, grey keys with 0xE0).
#pragma once

#include <windows.h>

#include <cstdint>

// The keystroke a key press gives; 0 for releases and for keys that give
// none (Shift, Ctrl or Alt alone, dead keys).
uint16_t KeystrokeOfKeyEvent(const KEY_EVENT_RECORD& event);
