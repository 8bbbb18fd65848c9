// Console key events give the keystrokes the key decoder gives for the same
// keys typed in a terminal, and the command prefix works on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keys/host_command.h"
#include "host/keys/key_decoder.h"
#include "host/keys/win32/console_keys.h"
#include "tests/support/case_name.h"

namespace {

constexpr DWORD kLeftAlt = LEFT_ALT_PRESSED;
constexpr DWORD kLeftCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kShiftKey = SHIFT_PRESSED;

// Builds a key-down record. Scan code and character are passed separately, so a case can hold a
// key whose character is 0, as the console reports for function keys and lone modifiers.
KEY_EVENT_RECORD Press(WORD vk, WORD scan, wchar_t ch, DWORD state = 0) {
  KEY_EVENT_RECORD e{};
  e.bKeyDown = TRUE;
  e.wRepeatCount = 1;
  e.wVirtualKeyCode = vk;
  e.wVirtualScanCode = scan;
  e.uChar.UnicodeChar = ch;
  e.dwControlKeyState = state;
  return e;
}

// What the terminal's key decoder makes of `bytes`, once its Esc wait is over.
std::vector<uint16_t> Decoded(const std::string& bytes) {
  // A lone 0x1B may be the Esc key or the start of a longer sequence, so Feed at time 0 cannot
  // settle it. Expire at 1000 is past the wait and releases it as a keystroke. Without that call
  // the Esc case would come back empty.
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  decoder.Feed(bytes, 0, keys);
  decoder.Expire(1000, keys);
  return keys;
}

// One key described twice, as a console event and as terminal bytes. The expected keystroke is
// computed by KeyDecoder rather than written down, so a failing case can mean a change on either
// side.
struct KeyCase {
  const char* name;
  KEY_EVENT_RECORD event;
  std::string terminal_bytes;  // the same key in an xterm
};

class SameAsTerminalTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SameAsTerminalTest, GivesTheDecodersKeystroke) {
  const KeyCase& c = GetParam();
  const std::vector<uint16_t> expected = Decoded(c.terminal_bytes);
  // This has to stop the test, because expected[0] is read next. It also catches bytes that the
  // decoder splits into several keystrokes or swallows.
  ASSERT_EQ(expected.size(), 1u) << c.name;
  EXPECT_EQ(KeystrokeOfKeyEvent(c.event), expected[0]) << c.name;
}

// CtrlA doubles its terminal bytes because the decoder takes the first 0x01 as the command prefix
// and gives a plain Ctrl-A only for the second. Backspace differs by source: the console says
// 0x08, the terminal 0x7F. Enter and Esc must also work with character 0, from the key code alone.
// Windows reports AltGr as right Alt plus left Ctrl, so AltGrAt must give the plain '@' and no Alt
// or Ctrl key. Literals such as "\x1b" "c" are split because a hex escape would otherwise take the
// following hex digit as its own.
INSTANTIATE_TEST_SUITE_P(
    Keys, SameAsTerminalTest,
    ::testing::Values(
        KeyCase{"a", Press('A', 0x1E, L'a'), "a"},
        KeyCase{"ShiftA", Press('A', 0x1E, L'A', kShiftKey), "A"},
        KeyCase{"CtrlC", Press('C', 0x2E, 0x03, kLeftCtrl), "\x03"},
        KeyCase{"CtrlA", Press('A', 0x1E, 0x01, kLeftCtrl), std::string("\x01\x01")},
        KeyCase{"Enter", Press(VK_RETURN, 0x1C, L'\r'), "\r"},
        KeyCase{"EnterWithoutCharacter", Press(VK_RETURN, 0x1C, 0), "\r"},
        KeyCase{"Esc", Press(VK_ESCAPE, 0x01, 0x1B), "\x1b"},
        KeyCase{"EscWithoutCharacter", Press(VK_ESCAPE, 0x01, 0), "\x1b"},
        KeyCase{"Backspace", Press(VK_BACK, 0x0E, 0x08), "\x7f"},
        KeyCase{"Tab", Press(VK_TAB, 0x0F, L'\t'), "\t"},
        KeyCase{"ShiftTab", Press(VK_TAB, 0x0F, L'\t', kShiftKey), "\x1b[Z"},
        KeyCase{"AltX", Press('X', 0x2D, L'x', kLeftAlt), "\x1bx"},
        KeyCase{"AltShiftX", Press('X', 0x2D, L'X', kLeftAlt | kShiftKey), "\x1bX"},
        KeyCase{"Alt1", Press('1', 0x02, L'1', kLeftAlt), "\x1b" "1"},
        KeyCase{"AltC", Press('C', 0x2E, L'c', RIGHT_ALT_PRESSED), "\x1b" "c"},
        KeyCase{"AltBackspace", Press(VK_BACK, 0x0E, 0x08, kLeftAlt), "\x1b\x7f"},
        KeyCase{"AltEnter", Press(VK_RETURN, 0x1C, L'\r', kLeftAlt), "\x1b\r"},
        KeyCase{"F1", Press(VK_F1, 0x3B, 0), "\x1bOP"},
        KeyCase{"F5", Press(VK_F5, 0x3F, 0), "\x1b[15~"},
        KeyCase{"ShiftF5", Press(VK_F5, 0x3F, 0, kShiftKey), "\x1b[15;2~"},
        KeyCase{"CtrlF2", Press(VK_F2, 0x3C, 0, kLeftCtrl), "\x1b[1;5Q"},
        KeyCase{"CtrlF4", Press(VK_F4, 0x3E, 0, RIGHT_CTRL_PRESSED), "\x1b[1;5S"},
        KeyCase{"AltF9", Press(VK_F9, 0x43, 0, kLeftAlt), "\x1b[20;3~"},
        KeyCase{"F11", Press(VK_F11, 0x57, 0), "\x1b[23~"},
        KeyCase{"CtrlF12", Press(VK_F12, 0x58, 0, kLeftCtrl), "\x1b[24;5~"},
        KeyCase{"AltF12", Press(VK_F12, 0x58, 0, kLeftAlt), "\x1b[24;3~"},
        KeyCase{"Up", Press(VK_UP, 0x48, 0, ENHANCED_KEY), "\x1b[A"},
        KeyCase{"CtrlUp", Press(VK_UP, 0x48, 0, kLeftCtrl | ENHANCED_KEY), "\x1b[1;5A"},
        KeyCase{"AltLeft", Press(VK_LEFT, 0x4B, 0, kLeftAlt | ENHANCED_KEY), "\x1b[1;3D"},
        KeyCase{"KeypadDownNumLockOff", Press(VK_DOWN, 0x50, 0), "\x1b[B"},
        KeyCase{"PgUp", Press(VK_PRIOR, 0x49, 0, ENHANCED_KEY), "\x1b[5~"},
        KeyCase{"PgDn", Press(VK_NEXT, 0x51, 0, ENHANCED_KEY), "\x1b[6~"},
        KeyCase{"Home", Press(VK_HOME, 0x47, 0, ENHANCED_KEY), "\x1b[H"},
        KeyCase{"End", Press(VK_END, 0x4F, 0, ENHANCED_KEY), "\x1b[F"},
        KeyCase{"Delete", Press(VK_DELETE, 0x53, 0, ENHANCED_KEY), "\x1b[3~"},
        KeyCase{"CtrlInsert", Press(VK_INSERT, 0x52, 0, kLeftCtrl | ENHANCED_KEY), "\x1b[2;5~"},
        KeyCase{"KeypadDigitNumLockOn", Press(VK_NUMPAD8, 0x48, L'8', NUMLOCK_ON), "8"},
        KeyCase{"EAcute", Press(0xDE, 0x28, 0x00E9), "\xc3\xa9"},
        KeyCase{"AltGrAt", Press('Q', 0x10, L'@', RIGHT_ALT_PRESSED | kLeftCtrl), "@"}),
    ByName());

TEST(ConsoleKeysTest, ReleasesModifiersAloneAndDeadKeysGiveNoKeystroke) {
  // The same event as the 'a' case above except for bKeyDown, so a 0 here can only come from the
  // release. The result 0 means no keystroke, which Typed relies on to skip such events.
  KEY_EVENT_RECORD release = Press('A', 0x1E, L'a');
  release.bKeyDown = FALSE;
  EXPECT_EQ(KeystrokeOfKeyEvent(release), 0);
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_SHIFT, 0x2A, 0, kShiftKey)), 0);
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_CONTROL, 0x1D, 0, kLeftCtrl)), 0);
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_MENU, 0x38, 0, kLeftAlt)), 0);
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(0, 0, 0)), 0);  // a key the console could not name
}

// Fixed codes, where the table above only shows that console and terminal agree. ALT_X is scan
// code 0x2D over a zero character. Grey Up keeps scan 0x48 and has 0xE0 in the low byte, while
// keypad Enter has 0xE0 in the high byte over 0x0D. CTRL_F2 is 0x5F00 though its scan code is
// 0x3C, so the high byte is not simply the scan code for every key.
TEST(ConsoleKeysTest, GreyKeysCarryE0AndTheProgramsCodes) {
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_UP, 0x48, 0, ENHANCED_KEY)), 0x48E0);  // grey Up
  EXPECT_EQ(KeystrokeOfKeyEvent(Press('X', 0x2D, L'x', kLeftAlt)), 0x2D00);     // ALT_X
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_F2, 0x3C, 0, kLeftCtrl)), 0x5F00);     // CTRL_F2
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_F12, 0x58, 0, kLeftAlt)), 0x8C00);     // ALT_F12
  EXPECT_EQ(KeystrokeOfKeyEvent(Press(VK_RETURN, 0x1C, L'\r', ENHANCED_KEY)), 0xE00D);  // keypad Enter
}

// The prefix runs on console keystrokes as on terminal bytes.
std::vector<uint16_t> Typed(const std::vector<KEY_EVENT_RECORD>& events) {
  // One decoder serves the whole list, because the prefix seen in one event has to be remembered
  // until the next. A new one for each call keeps a pending prefix from leaking into another case.
  // Expire is not needed here: a console Esc arrives as a whole key, with no sequence to wait for.
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  for (const auto& e : events) {
    if (uint16_t key = KeystrokeOfKeyEvent(e)) decoder.FeedKey(key, out);
  }
  return out;
}

TEST(ConsoleKeysTest, CommandPrefixGivesTheSameKeysAsInATerminal) {
  const KEY_EVENT_RECORD ctrl_a = Press('A', 0x1E, 0x01, kLeftCtrl);
  struct {
    const char* name;
    std::vector<KEY_EVENT_RECORD> events;
    std::string terminal_bytes;
  } cases[] = {
      {"Ctrl-A x", {ctrl_a, Press('X', 0x2D, L'x')}, "\x01x"},
      {"Ctrl-A c", {ctrl_a, Press('C', 0x2E, L'c')}, "\x01" "c"},
      {"Ctrl-A 2", {ctrl_a, Press('2', 0x03, L'2')}, "\x01" "2"},
      {"Ctrl-A F9", {ctrl_a, Press(VK_F9, 0x43, 0)}, "\x01\x1b[20~"},
      {"Ctrl-A Ctrl+F2", {ctrl_a, Press(VK_F2, 0x3C, 0, kLeftCtrl)}, "\x01\x1b[1;5Q"},
      {"Ctrl-A # 1", {ctrl_a, Press('3', 0x04, L'#', kShiftKey), Press('1', 0x02, L'1')}, "\x01#1"},
      {"Ctrl-A ^ 2", {ctrl_a, Press('6', 0x07, L'^', kShiftKey), Press('2', 0x03, L'2')}, "\x01^2"},
      {"Ctrl-A @ =", {ctrl_a, Press('2', 0x03, L'@', kShiftKey), Press(0xBB, 0x0D, L'=')}, "\x01@="},
      {"Ctrl-A Ctrl-A", {ctrl_a, ctrl_a}, "\x01\x01"},
  };
  // Both paths end in a KeyDecoder: the console events through FeedKey, one keystroke at a time,
  // and the terminal bytes through Feed.
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<uint16_t> expected;
    decoder.Feed(c.terminal_bytes, 0, expected);
    decoder.Expire(1000, expected);
    EXPECT_EQ(Typed(c.events), expected) << c.name;
    // Two empty lists would compare equal, so this makes sure that the prefix really produced
    // something.
    EXPECT_FALSE(expected.empty()) << c.name;
  }
  // Pins the outcome to a number: Ctrl-A then x is 0x2D00, the same code that ALT_X gives in the
  // test above.
  EXPECT_EQ(Typed({ctrl_a, Press('X', 0x2D, L'x')}), std::vector<uint16_t>{0x2D00});
  // Esc after the prefix is the stop (of a paste, a typed file); what
  // follows is typed as it is.
  EXPECT_EQ(Typed({ctrl_a, Press(VK_ESCAPE, 0x01, 0x1B), Press('A', 0x1E, L'a')}),
            (std::vector<uint16_t>{HostCommandCode(HostCommand::kStopTyping), 0x1E61}));
}

}  // namespace
