// Host key sequences of xterm, tmux/screen, rxvt and the Linux console, and
// the keystroke codes they must give.
#include "host/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/keys.h"
#include "tests/support/case_name.h"

namespace {

// Runs the bytes through a fresh decoder, so no prefix or half-read sequence carries over from
// another case. Everything arrives in one read at time 0. The Expire at kEscTimeoutMs then settles
// what is still pending, such as a trailing Esc, which Feed alone holds back.
std::vector<uint16_t> Decode(const std::string& bytes, bool expire = true) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed(bytes, 0, out);
  if (expire) decoder.Expire(kEscTimeoutMs, out);
  return out;
}

struct Case {
  const char* terminal;
  const char* name;
  // Built from a literal, so the text ends at the first NUL byte; a key that sends NUL would need
  // an explicit length.
  std::string bytes;
  uint16_t key;
};

class SequenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(SequenceTable, GivesItsKeystroke) {
  const Case& c = GetParam();
  // Compares the whole output, so a sequence that gives its key and also leaks a byte as typed
  // text fails too.
  EXPECT_EQ(Decode(c.bytes), std::vector<uint16_t>{c.key})
      << c.terminal << " " << c.name;
}

// A code holds the scan code in its high byte and the character in its low byte: 'a' is 0x1E61,
// scan code 0x1E with character 0x61. Grey keys have 0xE0 in place of a character (Home 0x47E0),
// and Alt keys have 0 (Alt+Up 0x9800). Literals such as "\x1b" "e" are split because a hex escape
// takes in every hex digit after it: "\x1be" would be a single, oversized escape.
const Case kCases[] = {
    // Plain keys with their PC scan codes.
    {"any", "a", "a", 0x1E61},
    {"any", "A", "A", 0x1E41},
    {"any", "z", "z", 0x2C7A},
    {"any", "1", "1", 0x0231},
    {"any", "!", "!", 0x0221},
    {"any", "space", " ", 0x3920},
    {"any", "Enter", "\r", 0x1C0D},
    {"any", "Tab", "\t", 0x0F09},
    {"any", "BS as DEL", "\x7f", 0x0E08},
    {"any", "BS as Ctrl-H", "\x08", 0x0E08},
    {"any", "Ctrl-C", "\x03", 0x2E03},
    {"any", "Ctrl-Z", "\x1a", 0x2C1A},
    {"any", "lone Esc", "\x1b", 0x011B},
    // Function keys.
    {"xterm", "F1", "\x1bOP", key::kF1},
    {"xterm", "F2", "\x1bOQ", key::kF2},
    {"xterm", "F4", "\x1bOS", key::kF4},
    {"xterm", "F5", "\x1b[15~", key::kF5},
    {"xterm", "F6", "\x1b[17~", key::kF6},
    {"xterm", "F8", "\x1b[19~", key::kF8},
    {"xterm", "F9", "\x1b[20~", key::kF9},
    {"xterm", "F10", "\x1b[21~", key::kF10},
    {"xterm", "F11", "\x1b[23~", key::kF11},
    {"xterm", "F12", "\x1b[24~", key::kF12},
    {"rxvt", "F1", "\x1b[11~", key::kF1},
    {"rxvt", "F2", "\x1b[12~", key::kF2},
    {"linux", "F1", "\x1b[[A", key::kF1},
    {"linux", "F2", "\x1b[[B", key::kF2},
    {"linux", "F5", "\x1b[[E", key::kF5},
    // Modified function keys, xterm style (also what tmux sends).
    {"xterm", "Ctrl+F2", "\x1b[1;5Q", key::kCtrlF2},
    {"xterm", "Ctrl+F4", "\x1b[1;5S", key::kCtrlF4},
    {"xterm", "Ctrl+F12", "\x1b[24;5~", key::kCtrlF12},
    {"xterm", "Alt+F2", "\x1b[1;3Q", key::kAltF2},
    {"xterm", "Alt+F9", "\x1b[20;3~", key::kAltF9},
    {"xterm", "Alt+F12", "\x1b[24;3~", key::kAltF12},
    {"xterm", "Meta+F12", "\x1b[24;9~", key::kAltF12},
    {"xterm", "Shift+F1", "\x1b[1;2P", 0x5400},
    {"old xterm", "Ctrl+F2", "\x1bO5Q", key::kCtrlF2},
    {"rxvt", "Ctrl+F12", "\x1b[24^", key::kCtrlF12},
    {"rxvt", "Alt+F9 as ESC prefix", "\x1b\x1b[20~", key::kAltF9},
    {"screen", "Alt+F2 as ESC prefix", "\x1b\x1bOQ", key::kAltF2},
    // Cursor keys: the grey ones, in normal and application mode.
    {"xterm", "Up", "\x1b[A", key::kGreyUp},
    {"xterm", "Down", "\x1b[B", key::kGreyDown},
    {"xterm", "Right", "\x1b[C", key::kGreyRight},
    {"xterm", "Left", "\x1b[D", key::kGreyLeft},
    {"screen", "Up (application)", "\x1bOA", key::kGreyUp},
    {"screen", "Down (application)", "\x1bOB", key::kGreyDown},
    {"xterm", "PgUp", "\x1b[5~", key::kGreyPgUp},
    {"xterm", "PgDn", "\x1b[6~", key::kGreyPgDn},
    {"xterm", "Home", "\x1b[H", 0x47E0},
    {"linux", "Home", "\x1b[1~", 0x47E0},
    {"rxvt", "End", "\x1b[8~", 0x4FE0},
    {"xterm", "Delete", "\x1b[3~", 0x53E0},
    {"xterm", "Ctrl+Up", "\x1b[1;5A", 0x8DE0},
    {"xterm", "Shift+Up", "\x1b[1;2A", key::kGreyUp},
    {"rxvt", "Shift+Up", "\x1b[a", key::kGreyUp},
    {"rxvt", "Ctrl+Left", "\x1bOd", 0x73E0},
    {"xterm", "Alt+Up", "\x1b[1;3A", 0x9800},
    {"xterm", "Shift+Tab", "\x1b[Z", 0x0F00},
    {"xterm", "keypad Enter", "\x1bOM", 0xE00D},
    // Alt as an ESC prefix: letters, digits, and Alt+Shift.
    {"any", "Alt+X", "\x1bx", key::kAltX},
    {"any", "Alt+Shift+X", "\x1bX", key::kAltX},
    {"any", "Alt+E", "\x1b" "e", key::kAltE},
    {"any", "Alt+T", "\x1bt", key::kAltT},
    {"any", "Alt+U", "\x1bu", key::kAltU},
    {"any", "Alt+A", "\x1b" "a", key::kAltA},
    {"any", "Alt+B", "\x1b" "b", key::kAltB},
    {"any", "Alt+C", "\x1b" "c", key::kAltC},
    {"any", "Alt+D", "\x1b" "d", key::kAltD},
    {"any", "Alt+L", "\x1bl", key::kAltL},
    {"any", "Alt+1", "\x1b" "1", key::kAlt1},
    {"any", "Alt+2", "\x1b" "2", key::kAlt2},
    {"any", "Alt+0", "\x1b" "0", 0x8100},
    {"any", "Alt+Backspace", "\x1b\x7f", 0x0E00},
    // Keyboards that report modifiers with CSI u / modifyOtherKeys.
    {"xterm", "Alt+x (CSI u)", "\x1b[120;3u", key::kAltX},
    {"xterm", "Ctrl+c (modifyOtherKeys)", "\x1b[27;5;99~", 0x2E03},
    // The command prefix reaches every command key.
    {"any", "Ctrl-A x", "\x01x", key::kAltX},
    {"any", "Ctrl-A X", "\x01X", key::kAltX},
    {"any", "Ctrl-A 1", "\x01" "1", key::kAlt1},
    {"any", "Ctrl-A 2", "\x01" "2", key::kAlt2},
    {"any", "Ctrl-A e", "\x01" "e", key::kAltE},
    {"any", "Ctrl-A l", "\x01l", key::kAltL},
    {"any", "Ctrl-A Ctrl-A", "\x01\x01", 0x1E01},
    {"any", "Ctrl-A F2", "\x01\x1bOQ", key::kAltF2},
    {"any", "Ctrl-A F9", "\x01\x1b[20~", key::kAltF9},
    {"any", "Ctrl-A F12", "\x01\x1b[24~", key::kAltF12},
    {"any", "Ctrl-A Ctrl+F2", "\x01\x1b[1;5Q", key::kCtrlF2},
    {"any", "Ctrl-A # 1", "\x01#1", key::kF1},
    {"any", "Ctrl-A # 0", "\x01#0", key::kF10},
    {"any", "Ctrl-A # =", "\x01#=", key::kF12},
    {"any", "Ctrl-A ^ 2", "\x01^2", key::kCtrlF2},
    {"any", "Ctrl-A ^ 4", "\x01^4", key::kCtrlF4},
    {"any", "Ctrl-A ^ =", "\x01^=", key::kCtrlF12},
    {"any", "Ctrl-A @ 2", "\x01@2", key::kAltF2},
    {"any", "Ctrl-A @ 9", "\x01@9", key::kAltF9},
    {"any", "Ctrl-A @ =", "\x01@=", key::kAltF12},
    {"any", "Ctrl-A ^ F4", "\x01^\x1bOS", key::kCtrlF4},
    // UTF-8 characters that the PC's character set has.
    {"any", "e acute", "\xc3\xa9", 0x0082},
    {"any", "pound", "\xc2\xa3", 0x009C},
};

// The terminal is part of the test name because several terminals have a row with the same key
// name, such as F1, and gtest needs the names in a suite to be unique.
INSTANTIATE_TEST_SUITE_P(Keys, SequenceTable, ::testing::ValuesIn(kCases),
                         [](const auto& p) {
                           return CaseName(std::string(p.param.terminal) + " " + p.param.name);
                         });

// An Esc may be the key itself or the start of a sequence, so the decoder holds it and tells its
// host through Deadline when to call Expire.
TEST(KeyDecoder, LoneEscWaitsForItsTimeOut) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed("\x1b", 1000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(decoder.Deadline(), 1000 + kEscTimeoutMs);
  // The limit is exact: one millisecond early the Esc is still held, at the deadline it is given.
  decoder.Expire(1000 + kEscTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(1000 + kEscTimeoutMs, out);
  EXPECT_EQ(out, std::vector<uint16_t>{0x011B});
  // -1 means that nothing is pending and no wake-up is needed.
  EXPECT_EQ(decoder.Deadline(), -1);
}

// Nobody calls Expire between the two reads, so Feed itself has to compare the times. Without that
// the late x would join the old Esc and come out as Alt+X.
TEST(KeyDecoder, EscFollowedLateByALetterIsEscThenTheLetter) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed("\x1b", 0, out);
  decoder.Feed("x", kEscTimeoutMs + 5, out);
  EXPECT_EQ(out, (std::vector<uint16_t>{0x011B, 0x2D78}));
}

// The three reads add up to ESC [ 24 ; 5 ~, where 24 is F12 and modifier 5 is Ctrl. Parameters cut
// in the middle of a number must survive from one read to the next.
TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheTimeOut) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed("\x1b[2", 0, out);
  decoder.Feed("4;5", 10, out);
  EXPECT_TRUE(out.empty());
  decoder.Feed("~", 20, out);
  EXPECT_EQ(out, std::vector<uint16_t>{key::kCtrlF12});
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  // Splits into a, b, ESC [ A, Enter, ESC x and ESC O P. Each key has to end exactly at its own
  // last byte, or the next one would be misread.
  EXPECT_EQ(Decode("ab\x1b[A\r\x1bx\x1bOP"),
            (std::vector<uint16_t>{0x1E61, 0x3062, key::kGreyUp, 0x1C0D, key::kAltX, key::kF1}));
}

// Two Escs can also begin an Alt key, as in rxvt's ESC ESC [ 20 ~, so both are held until the
// time-out shows that nothing follows.
TEST(KeyDecoder, TwoEscsAreTwoEscs) {
  EXPECT_EQ(Decode("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
}

TEST(KeyDecoder, ReportsAndMouseGiveNoKeys) {
  // Focus in, focus out, the start of a bracketed paste and a device attributes reply. The
  // terminal sends these on its own, so none of their bytes may reach the controller as typing.
  EXPECT_TRUE(Decode("\x1b[I\x1b[O\x1b[200~\x1b[?1;2c").empty());
}

TEST(KeyDecoder, PastedTextBetweenBracketsIsTyped) {
  // The 200~ and 201~ markers vanish and the text between them comes out as ordinary keystrokes: h
  // is 0x2368, i is 0x1769.
  EXPECT_EQ(Decode("\x1b[200~hi\x1b[201~"), (std::vector<uint16_t>{0x2368, 0x1769}));
}

TEST(KeyDecoder, CommandPrefixWaitsAndAnUnknownKeyCancelsIt) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed("\x01", 0, out);
  EXPECT_TRUE(decoder.PrefixActive());
  EXPECT_TRUE(out.empty());
  decoder.Feed("\x1b[A", 1, out);  // an arrow is no command: cancelled
  EXPECT_FALSE(decoder.PrefixActive());
  decoder.Feed("a", 2, out);  // and the next key is plain again
  // Only the a is there: the arrow that cancelled the prefix was used up and not passed on as a
  // cursor key.
  EXPECT_EQ(out, std::vector<uint16_t>{0x1E61});
}

TEST(KeyDecoder, PrefixHasNoTimeOut) {
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  decoder.Feed("\x01", 0, out);
  // Unlike a held Esc, a waiting prefix sets no deadline, so even a minute later the x still
  // completes it.
  EXPECT_EQ(decoder.Deadline(), -1);
  decoder.Feed("x", 60000, out);
  EXPECT_EQ(out, std::vector<uint16_t>{key::kAltX});
}

TEST(KeyDecoder, BrokenUtf8IsDroppedAndTheNextByteKept) {
  // 0xC3 opens a two-byte character, but 'a' is no continuation byte (0x80 to 0xBF). Only the lead
  // byte is dropped.
  EXPECT_EQ(Decode("\xc3" "a"), std::vector<uint16_t>{0x1E61});
}

// Sequences without end (line noise, a flood, a hostile paste): dropped whole,
// however long, and the decoder reads the next key as usual.
struct OverlongCase {
  const char* name;
  std::string introducer;
  // The byte repeated to fill the sequence; it may also be the separator ';'.
  char digit;
  std::string final;
};

// gtest finds this by argument type and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const OverlongCase& c, std::ostream* os) { *os << c.name; }

class OverlongSequence : public ::testing::TestWithParam<OverlongCase> {};

TEST_P(OverlongSequence, IsDroppedWithoutTypingItsDigits) {
  const OverlongCase& c = GetParam();
  const std::string sequence = c.introducer + std::string(60000, c.digit) + c.final;
  // The a and F1 that follow show that the decoder left the sequence at its final byte, and that
  // neither the digits nor that final byte were typed.
  EXPECT_EQ(Decode(sequence + "a\x1bOP"), (std::vector<uint16_t>{0x1E61, key::kF1})) << c.name;
}

TEST_P(OverlongSequence, ArrivingInReadsAcrossTheTimeOutTypesNothing) {
  // The host reads 512 bytes at a time; a slow flood outlasts the Esc
  // time-out while its sequence is still being collected.
  const OverlongCase& c = GetParam();
  // The final byte is left out, so only the time-out can end this sequence.
  const std::string sequence = c.introducer + std::string(60000, c.digit);
  KeyDecoder decoder;
  std::vector<uint16_t> out;
  int64_t now = 0;
  // 60000 bytes make 118 reads, 5 ms apart, so now ends at 590.
  for (size_t at = 0; at < sequence.size(); at += 512, now += 5) {
    decoder.Feed(sequence.substr(at, 512), now, out);
  }
  decoder.Expire(now + kEscTimeoutMs, out);
  EXPECT_TRUE(out.empty()) << c.name << ": " << out.size() << " keys";
  // 'a' can itself end a CSI sequence (ESC [ a is rxvt's Shift+Up), so getting a plain a proves
  // that the flood was really given up.
  decoder.Feed("a", now + 2 * kEscTimeoutMs, out);
  EXPECT_EQ(out, std::vector<uint16_t>{0x1E61}) << c.name;
}

// The separator case makes the number of parameters grow instead of the size of one; the case
// after an extra Esc takes the path of an Alt-prefixed key.
INSTANTIATE_TEST_SUITE_P(
    Keys, OverlongSequence,
    ::testing::Values(OverlongCase{"SS3Digits", "\x1bO", '9', "P"},
                      OverlongCase{"SS3AfterEsc", "\x1b\x1bO", '7', "Q"},
                      OverlongCase{"CsiDigits", "\x1b[", '9', "~"},
                      OverlongCase{"CsiSeparators", "\x1b[", ';', "A"}),
    ByName());

TEST(KeyDecoder, SS3WithAByteThatCannotEndItKeepsTheByte) {
  // ESC O Enter is no sequence: the Enter is still the user's.
  EXPECT_EQ(Decode("\x1bO5\r"), std::vector<uint16_t>{0x1C0D});
  // Parameters are accepted in this form too, and give the same key as the short ESC O 5 Q.
  EXPECT_EQ(Decode("\x1bO1;5Q"), std::vector<uint16_t>{key::kCtrlF2});
}

TEST(FunctionKeys, EveryFKeyWithEveryModifierHasItsPcCode) {
  // F1..F10 at 0x3B.., Shift 0x54.., Ctrl 0x5E.., Alt 0x68..; F11/F12 apart.
  for (int n = 1; n <= 10; ++n) {
    // The bases are one below F1's code because n starts at 1: F1 is 0x3A + 1, giving 0x3B00, and
    // Alt+F9 is 0x67 + 9, giving 0x7000.
    EXPECT_EQ(FunctionKey(n, 0), (0x3A + n) << 8);
    EXPECT_EQ(FunctionKey(n, kShift), (0x53 + n) << 8);
    EXPECT_EQ(FunctionKey(n, kCtrl), (0x5D + n) << 8);
    EXPECT_EQ(FunctionKey(n, kAlt), (0x67 + n) << 8);
  }
  EXPECT_EQ(FunctionKey(11, 0), key::kF11);
  EXPECT_EQ(FunctionKey(12, 0), key::kF12);
  // The formula above must not be stretched to F11: 0x53 + 11 is 0x5E, which is already Ctrl+F1.
  EXPECT_EQ(FunctionKey(11, kShift), 0x8700);
  EXPECT_EQ(FunctionKey(12, kCtrl), key::kCtrlF12);
  EXPECT_EQ(FunctionKey(12, kAlt), key::kAltF12);
}

}  // namespace
