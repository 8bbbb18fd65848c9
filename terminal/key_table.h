// The key table of the full-screen terminal: key code -> action. Codes not
// in the table are plain characters up to 0x00FF and discarded above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct KeyBinding {
  uint16_t code;
  const char* name;  // the key's name in the help text
  void (*action)();
};

std::span<const KeyBinding> FullScreenKeyTable();
// The binding of `code`, or nullptr when the table has none.
const KeyBinding* FindKeyBinding(uint16_t code);

// One key of the loop: a table action, a plain character (to the port, or to
// the line editor in line command mode), or nothing.
void DispatchKey(uint16_t code);

// The loop's quit flag, set by ALT_X.
bool QuitRequested();
void ClearQuitRequest();
