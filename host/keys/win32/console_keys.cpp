/*
 * Turns one console key event into a 16-bit keystroke, scan code in the high byte and character in
 * the low one, or 0 for none. The control-key flags are first reduced to modifier bits, then the
 * cases are tried from the most specific to the plain character: F-keys, navigation keys, the
 * enhanced Enter and slash, Alt, Shift+Tab, and last ASCII or code page 437. The order matters,
 * since an earlier case takes events that a later one would also match.
 */
#include "host/keys/win32/console_keys.h"

#include "host/base/cp437.h"
#include "host/keys/key_decoder.h"

namespace {

uint16_t Key(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}

unsigned ModifiersOf(DWORD state) {
  unsigned m = 0;
  if (state & SHIFT_PRESSED) m |= kShift;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) m |= kCtrl;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) m |= kAlt;
  // AltGr arrives as right Alt with left Ctrl: it types characters.
  if ((state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED)) m &= ~(kAlt | kCtrl);
  return m;
}

// The grey navigation keys: plain (with 0xE0), Ctrl (with 0xE0) and Alt
// scan codes of the enhanced keyboard.
bool NavigationKey(WORD vk, unsigned modifiers, uint16_t* key) {
  static constexpr struct {
    WORD vk;
    uint8_t plain, ctrl, alt;
  } kNav[] = {
      {VK_UP, 0x48, 0x8D, 0x98},   {VK_DOWN, 0x50, 0x91, 0xA0},  {VK_RIGHT, 0x4D, 0x74, 0x9D},
      {VK_LEFT, 0x4B, 0x73, 0x9B}, {VK_HOME, 0x47, 0x77, 0x97},  {VK_END, 0x4F, 0x75, 0x9F},
      {VK_INSERT, 0x52, 0x92, 0xA2}, {VK_DELETE, 0x53, 0x93, 0xA3}, {VK_PRIOR, 0x49, 0x84, 0x99},
      {VK_NEXT, 0x51, 0x76, 0xA1},
  };
  for (const auto& n : kNav) {
    if (n.vk != vk) continue;
    // Alt wins over Ctrl: Up with both held gives 0x9800, not 0x8DE0.
    if (modifiers & kAlt) {
      *key = Key(n.alt, 0);
    } else if (modifiers & kCtrl) {
      *key = Key(n.ctrl, 0xE0);
    } else {
      *key = Key(n.plain, 0xE0);
    }
    return true;
  }
  return false;
}

uint16_t AltCharacterKey(wchar_t ch) {
  switch (ch) {
    case 0x08: case 0x7F: return Key(0x0E, 0);
    case '\r': return Key(0x1C, 0);
    case '\t': return Key(0xA5, 0);
    default: break;
  }
  // No Alt code beyond ASCII; 0 lets the caller go on to the plain character.
  if (ch >= 0x80) return 0;
  return AltKey(static_cast<uint8_t>(ch));
}

}  // namespace

uint16_t KeystrokeOfKeyEvent(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown) return 0;
  const WORD vk = event.wVirtualKeyCode;
  const unsigned modifiers = ModifiersOf(event.dwControlKeyState);
  wchar_t ch = event.uChar.UnicodeChar;
  // Some consoles leave the character out of these keys.
  if (ch == 0) {
    switch (vk) {
      case VK_ESCAPE: ch = 0x1B; break;
      case VK_BACK: ch = 0x08; break;
      case VK_TAB: ch = '\t'; break;
      case VK_RETURN: ch = '\r'; break;
      default: break;
    }
  }
  if (vk >= VK_F1 && vk <= VK_F12) return FunctionKey(vk - VK_F1 + 1, modifiers);
  uint16_t key = 0;
  // Keypad keys with Num Lock on type digits; the others are navigation keys.
  if ((ch == 0 || (event.dwControlKeyState & ENHANCED_KEY)) && NavigationKey(vk, modifiers, &key)) {
    return key;
  }
  // ENHANCED_KEY tells the keypad's Enter from the main one, which goes on below as the character
  // '\r'.
  if (vk == VK_RETURN && (event.dwControlKeyState & ENHANCED_KEY)) {
    return (modifiers & kAlt) ? Key(0xA6, 0) : Key(0xE0, 0x0D);
  }
  if (vk == VK_DIVIDE && (event.dwControlKeyState & ENHANCED_KEY) && !(modifiers & kAlt)) {
    return Key(0xE0, '/');
  }
  if (ch == 0) return 0;
  if (modifiers & kAlt) {
    // A 0 here does not end the search: the character is then typed as if Alt were not held.
    if (uint16_t alt = AltCharacterKey(ch)) return alt;
  }
  if (ch == '\t' && (modifiers & kShift)) return Key(0x0F, 0);  // Shift+Tab
  if (ch < 0x80) return PlainKey(static_cast<uint8_t>(ch));
  // A character that maps to 0 has no code page 437 form and gives no keystroke.
  if (uint8_t pc = UnicodeToCp437(ch)) return PlainKey(pc);
  return 0;
}
