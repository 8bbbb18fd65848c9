#include "host/keys/key_decoder.h"

#include <cctype>
#include <cstdlib>

#include "host/base/cp437.h"
#include "host/keys/host_command.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the US PC keyboard for the printable characters 0x20..0x7E
// (shifted characters share the scan code of their key).
constexpr uint8_t kScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint16_t Key(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}

// The grey navigation keys: plain, Ctrl and Alt forms.
enum class Nav { kUp, kDown, kRight, kLeft, kHome, kEnd, kInsert, kDelete, kPgUp, kPgDn };

uint16_t NavKey(Nav nav, unsigned modifiers) {
  struct Codes {
    uint8_t plain, ctrl, alt;
  };
  static constexpr Codes kCodes[] = {
      {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4D, 0x74, 0x9D}, {0x4B, 0x73, 0x9B},
      {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
      {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
  };
  const Codes& c = kCodes[static_cast<int>(nav)];
  if (modifiers & kAlt) return Key(c.alt, 0);
  if (modifiers & kCtrl) return Key(c.ctrl, 0xE0);
  return Key(c.plain, 0xE0);
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4, meta 8).
unsigned ModifiersFromParam(int param) {
  if (param < 2) return 0;
  unsigned bits = static_cast<unsigned>(param - 1);
  unsigned m = 0;
  if (bits & 1) m |= kShift;
  if (bits & (2 | 8)) m |= kAlt;
  if (bits & 4) m |= kCtrl;
  return m;
}

// Longest escape sequence collected; a longer one is line noise or a flood,
// and collecting it further would cost time for every byte that follows.
constexpr size_t kMaxSequence = 32;
// A parameter is capped here, so that digits without end cannot overflow it.
constexpr int kMaxParam = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AddDigit(int* value, char digit) {
  if (*value < kMaxParam) *value = *value * 10 + (digit - '0');
}

// What may end a sequence (ECMA-48 final bytes).
bool IsFinal(char c) {
  return static_cast<unsigned char>(c) >= 0x40 && static_cast<unsigned char>(c) <= 0x7E;
}

struct Parsed {
  // kOverlong: the sequence ran past kMaxSequence; it is dropped whole,
  // with the parameter bytes that still follow it.
  enum Status { kIncomplete, kDone, kInvalid, kOverlong } status;
  size_t length = 0;           // bytes of pending_ used
  std::vector<uint16_t> keys;  // keys it gives (may be none: ignored sequence)
};

// A key from the final letter of ESC [ x, ESC O x or ESC [ 1 ; m x.
bool LetterKey(char final, unsigned modifiers, uint16_t* key) {
  switch (final) {
    case 'A': *key = NavKey(Nav::kUp, modifiers); return true;
    case 'B': *key = NavKey(Nav::kDown, modifiers); return true;
    case 'C': *key = NavKey(Nav::kRight, modifiers); return true;
    case 'D': *key = NavKey(Nav::kLeft, modifiers); return true;
    case 'H': *key = NavKey(Nav::kHome, modifiers); return true;
    case 'F': *key = NavKey(Nav::kEnd, modifiers); return true;
    case 'P': *key = FunctionKey(1, modifiers); return true;
    case 'Q': *key = FunctionKey(2, modifiers); return true;
    case 'R': *key = FunctionKey(3, modifiers); return true;
    case 'S': *key = FunctionKey(4, modifiers); return true;
    case 'Z': *key = Key(0x0F, 0); return true;  // Shift+Tab
    default: return false;
  }
}

// ESC [ n ~ keys (with rxvt's $ ^ @ finals for the modifiers).
bool TildeKey(int n, unsigned modifiers, uint16_t* key) {
  switch (n) {
    case 1: case 7: *key = NavKey(Nav::kHome, modifiers); return true;
    case 2: *key = NavKey(Nav::kInsert, modifiers); return true;
    case 3: *key = NavKey(Nav::kDelete, modifiers); return true;
    case 4: case 8: *key = NavKey(Nav::kEnd, modifiers); return true;
    case 5:
      // Shift+PgUp opens the history, as it scrolls back in a terminal window.
      *key = modifiers == kShift ? HostCommandCode(HostCommand::kHistory) : NavKey(Nav::kPgUp, modifiers);
      return true;
    case 6: *key = NavKey(Nav::kPgDn, modifiers); return true;
    case 11: case 12: case 13: case 14: case 15:
      *key = FunctionKey(n - 10, modifiers);
      return true;
    case 17: case 18: case 19: case 20: case 21:
      *key = FunctionKey(n - 11, modifiers);
      return true;
    case 23: case 24:
      *key = FunctionKey(n - 12, modifiers);
      return true;
    // Shift+F3..F10 of the Linux console and rxvt.
    case 25: case 26: *key = FunctionKey(n - 22, modifiers | kShift); return true;
    case 28: case 29: *key = FunctionKey(n - 23, modifiers | kShift); return true;
    case 31: case 32: case 33: case 34:
      *key = FunctionKey(n - 24, modifiers | kShift);
      return true;
    default: return false;
  }
}

// Keypad keys in application mode: ESC O j..y and ESC O M (Enter).
bool KeypadKey(char final, uint16_t* key) {
  static constexpr struct {
    char final;
    uint8_t scan, character;
  } kPad[] = {
      {'M', 0xE0, 0x0D}, {'j', 0x37, '*'}, {'k', 0x4E, '+'}, {'l', 0x33, ','},
      {'m', 0x4A, '-'},  {'n', 0x53, '.'}, {'o', 0xE0, '/'}, {'p', 0x52, '0'},
      {'q', 0x4F, '1'},  {'r', 0x50, '2'}, {'s', 0x51, '3'}, {'t', 0x4B, '4'},
      {'u', 0x4C, '5'},  {'v', 0x4D, '6'}, {'w', 0x47, '7'}, {'x', 0x48, '8'},
      {'y', 0x49, '9'},
  };
  for (const auto& p : kPad) {
    if (p.final == final) {
      *key = Key(p.scan, p.character);
      return true;
    }
  }
  return false;
}

// Applies modifiers to a character key reported by CSI u / modifyOtherKeys.
uint16_t ModifiedCharacter(int code, unsigned modifiers) {
  if (code <= 0 || code > 0x7F) return 0;
  uint8_t c = static_cast<uint8_t>(code);
  if (modifiers & kAlt) return AltKey(c);
  if ((modifiers & kCtrl) && std::isalpha(c)) return PlainKey(static_cast<uint8_t>(std::tolower(c) - 'a' + 1));
  if ((modifiers & kShift) && std::islower(c)) return PlainKey(static_cast<uint8_t>(std::toupper(c)));
  return PlainKey(c);
}

Parsed ParseEscape(const std::string& s);

// ESC ESC [ ... and ESC ESC O ...: an Alt-modified key of terminals that
// prefix whole sequences; ESC ESC followed by anything else is two Escs.
Parsed ParseAltPrefixed(const std::string& s) {
  Parsed r{Parsed::kIncomplete};
  if (s.size() < 3) return r;
  if (s[2] != '[' && s[2] != 'O') {
    r.status = Parsed::kDone;
    r.length = 1;
    r.keys.push_back(PlainKey(kEsc));
    return r;
  }
  Parsed inner = ParseEscape(s.substr(1));
  if (inner.status != Parsed::kDone) {
    if (inner.status != Parsed::kIncomplete) ++inner.length;  // the first ESC goes with it
    return inner;
  }
  r.status = Parsed::kDone;
  r.length = inner.length + 1;
  for (uint16_t k : inner.keys) {
    uint8_t scan = static_cast<uint8_t>(k >> 8);
    // F-keys and grey keys have Alt forms; other keys keep their code.
    if (scan >= 0x3B && scan <= 0x44) {
      r.keys.push_back(FunctionKey(scan - 0x3A, kAlt));
    } else if (scan == 0x85 || scan == 0x86) {
      r.keys.push_back(FunctionKey(scan - 0x85 + 11, kAlt));
    } else {
      r.keys.push_back(k);
    }
  }
  return r;
}

// SS3: ESC O, then digits and ';' (the modifier is the last number: ESC O 5 Q,
// and ESC O 1 ; 5 Q), then the final letter.
Parsed ParseSs3(const std::string& s) {
  Parsed r{Parsed::kIncomplete};
  if (s.size() < 3) return r;
  size_t i = 2;
  int mod = 0;
  for (; i < s.size() && (IsDigit(s[i]) || s[i] == ';'); ++i) {
    if (s[i] == ';') {
      mod = 0;
    } else {
      AddDigit(&mod, s[i]);
    }
  }
  if (i > kMaxSequence) {
    r.status = Parsed::kOverlong;
    r.length = s.size();
    return r;
  }
  if (i >= s.size()) return r;
  if (!IsFinal(s[i])) {
    // Not a sequence after all: drop the introducer, keep the byte.
    r.status = Parsed::kInvalid;
    r.length = i;
    return r;
  }
  uint16_t key = 0;
  r.status = Parsed::kDone;
  r.length = i + 1;
  if (LetterKey(s[i], ModifiersFromParam(mod), &key) || KeypadKey(s[i], &key)) {
    r.keys.push_back(key);
  } else if (s[i] >= 'a' && s[i] <= 'd' && mod == 0) {
    // rxvt: ESC O a..d are Ctrl+cursor keys.
    LetterKey(static_cast<char>(s[i] - 'a' + 'A'), kCtrl, &key);
    r.keys.push_back(key);
  }
  return r;
}

// ESC and a character: Alt with that key, or an Esc typed just before it.
Parsed ParseAltCharacter(uint8_t second) {
  Parsed r{Parsed::kDone};
  r.length = 2;
  if (second == 0x7F || second == 0x08) {
    r.keys.push_back(Key(0x0E, 0));
  } else if (second == '\r') {
    r.keys.push_back(Key(0x1C, 0));
  } else if (second == '\t') {
    r.keys.push_back(Key(0xA5, 0));
  } else if (second < 0x20 || second >= 0x80) {
    // Esc typed just before a control character or UTF-8: both count.
    r.length = 1;
    r.keys.push_back(PlainKey(kEsc));
  } else if (uint16_t alt = AltKey(second)) {
    r.keys.push_back(alt);
  } else {
    r.keys.push_back(PlainKey(kEsc));
    r.keys.push_back(PlainKey(second));
  }
  return r;
}

// The numbers of a CSI sequence, up to four, and whether anything (a digit
// or a private marker) stood before the final.
struct CsiParams {
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool any = false;
};

// The key of a complete CSI sequence with final `final`.
void CsiKey(char final, const CsiParams& p, Parsed* r) {
  uint16_t key = 0;
  const unsigned mods = ModifiersFromParam(p.count >= 2 ? p.params[1] : 0);
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    unsigned extra = final == '$' ? kShift : final == '^' ? kCtrl : final == '@' ? (kCtrl | kShift) : 0;
    if (p.params[0] == 27 && p.count >= 3) {  // modifyOtherKeys: ESC [ 27 ; m ; c ~
      if (uint16_t k = ModifiedCharacter(p.params[2], ModifiersFromParam(p.params[1]))) r->keys.push_back(k);
    } else if (TildeKey(p.params[0], mods | extra, &key)) {
      r->keys.push_back(key);
    }
    return;
  }
  if (final == 'u') {
    if (uint16_t k = ModifiedCharacter(p.params[0], mods)) r->keys.push_back(k);
    return;
  }
  if (final >= 'a' && final <= 'd' && !p.any) {
    // rxvt: ESC [ a..d are Shift+cursor keys.
    LetterKey(static_cast<char>(final - 'a' + 'A'), kShift, &key);
    r->keys.push_back(key);
    return;
  }
  if (LetterKey(final, mods, &key)) r->keys.push_back(key);
  // Anything else (focus, mouse, reports) gives no key.
}

// CSI: ESC [, parameters, a final byte (and the Linux console's F1..F5,
// ESC [ [ A..E).
Parsed ParseCsi(const std::string& s) {
  Parsed r{Parsed::kIncomplete};
  if (s.size() < 3) return r;
  if (s[2] == '[') {
    if (s.size() < 4) return r;
    r.status = Parsed::kDone;
    r.length = 4;
    if (s[3] >= 'A' && s[3] <= 'E') r.keys.push_back(FunctionKey(s[3] - 'A' + 1, 0));
    return r;
  }
  size_t i = 2;
  CsiParams p;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsDigit(static_cast<char>(c))) {
      if (p.count == 0) p.count = 1;
      AddDigit(&p.params[p.count - 1], static_cast<char>(c));
      p.any = true;
    } else if (c == ';') {
      if (p.count == 0) p.count = 1;
      if (p.count < 4) ++p.count;
    } else if (c >= 0x3C && c <= 0x3F) {
      // private markers (<, =, >, ?): mouse and reports, ignored below
      p.any = true;
    } else {
      break;
    }
    if (i >= kMaxSequence) {
      r.status = Parsed::kOverlong;
      r.length = s.size();
      return r;
    }
  }
  if (i >= s.size()) return r;
  const char final = s[i];
  if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) {
    // Not a sequence after all: drop the introducer, keep the byte.
    r.status = Parsed::kInvalid;
    r.length = i;
    return r;
  }
  r.status = Parsed::kDone;
  r.length = i + 1;
  CsiKey(final, p, &r);
  return r;
}

// Parses an escape sequence at the start of `s` (s[0] is ESC).
Parsed ParseEscape(const std::string& s) {
  if (s.size() < 2) return Parsed{Parsed::kIncomplete};
  const uint8_t second = static_cast<uint8_t>(s[1]);
  if (second == kEsc) return ParseAltPrefixed(s);
  if (second == 'O') return ParseSs3(s);
  if (second == '[') return ParseCsi(s);
  return ParseAltCharacter(second);
}

}  // namespace

uint16_t PlainKey(uint8_t c) {
  switch (c) {
    case 0x08: case 0x7F: return Key(0x0E, 0x08);
    case 0x09: return Key(0x0F, 0x09);
    case 0x0D: return Key(0x1C, 0x0D);
    case 0x0A: return Key(0x24, 0x0A);
    case 0x1B: return Key(0x01, 0x1B);
    case 0x00: return Key(0x03, 0x00);
    case 0x1C: return Key(0x2B, 0x1C);
    case 0x1D: return Key(0x1B, 0x1D);
    case 0x1E: return Key(0x07, 0x1E);
    case 0x1F: return Key(0x0C, 0x1F);
    default: break;
  }
  if (c < 0x20) return Key(kScan['a' + c - 1 - 0x20], c);  // Ctrl+letter
  if (c < 0x7F) return Key(kScan[c - 0x20], c);
  return Key(0, c);  // characters of the upper half have no key of their own
}

uint16_t AltKey(uint8_t c) {
  if (c >= '1' && c <= '9') return Key(static_cast<uint8_t>(0x78 + c - '1'), 0);
  if (c == '0') return Key(0x81, 0);
  if (c == '-') return Key(0x82, 0);
  if (c == '=') return Key(0x83, 0);
  if (c == ' ') return Key(0x39, ' ');
  if (std::isalpha(c)) return Key(kScan[std::tolower(c) - 0x20], 0);
  switch (c) {
    case '[': case ']': case ';': case '\'': case '`': case '\\': case ',': case '.': case '/':
      return Key(kScan[c - 0x20], 0);
    default: return 0;
  }
}

uint16_t FunctionKey(int n, unsigned modifiers) {
  if (n < 1 || n > 12) return 0;
  if (n >= 11) {
    uint8_t base = modifiers & kAlt ? 0x8B : modifiers & kCtrl ? 0x89 : modifiers & kShift ? 0x87 : 0x85;
    return Key(static_cast<uint8_t>(base + n - 11), 0);
  }
  uint8_t base = modifiers & kAlt ? 0x68 : modifiers & kCtrl ? 0x5E : modifiers & kShift ? 0x54 : 0x3B;
  return Key(static_cast<uint8_t>(base + n - 1), 0);
}

void KeyDecoder::Emit(uint16_t key, std::vector<uint16_t>& out) {
  if (prefix_ == Prefix::kNone) {
    out.push_back(key);
    return;
  }
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  const uint8_t ch = static_cast<uint8_t>(key);
  // The F-key number a key stands for after '#', '^' or '@': the digit row.
  auto digit_function = [&]() -> int {
    if (ch >= '1' && ch <= '9') return ch - '0';
    if (ch == '0') return 10;
    if (ch == '-') return 11;
    if (ch == '=') return 12;
    return 0;
  };
  auto key_function = [&]() -> int {
    if (ch != 0) return 0;
    for (int n = 1; n <= 12; ++n) {
      for (unsigned m : {0u, unsigned(kShift), unsigned(kCtrl), unsigned(kAlt)}) {
        if (FunctionKey(n, m) == key) return n;
      }
    }
    return 0;
  };
  const Prefix prefix = prefix_;
  prefix_ = Prefix::kNone;
  if (prefix == Prefix::kStarted) {
    if (ch == prefix_byte_) {
      out.push_back(key);  // the prefix twice: one of it for the controller
    } else if (ch == '#') {
      prefix_ = Prefix::kFunction;
    } else if (ch == '^') {
      prefix_ = Prefix::kCtrlFunction;
    } else if (ch == '@') {
      prefix_ = Prefix::kAltFunction;
    } else if (auto command = HostCommandForKey(ch)) {
      out.push_back(HostCommandCode(*command));
    } else if (int n = key_function()) {
      // Ctrl with an F-key stays Ctrl; any other F-key becomes Alt+F.
      out.push_back(FunctionKey(n, key == FunctionKey(n, kCtrl) ? kCtrl : kAlt));
    } else if (ch != 0 && ch != 0xE0 && std::isalnum(ch)) {
      out.push_back(AltKey(ch));
    } else if (scan != 0 && ch == 0) {
      out.push_back(key);  // already a command key (Alt+letter typed after the prefix)
    }
    // anything else cancels the prefix
    return;
  }
  int n = digit_function();
  if (n == 0) n = key_function();
  if (n == 0) return;  // not a function key: the prefix is cancelled
  unsigned mods = prefix == Prefix::kCtrlFunction ? unsigned(kCtrl) : prefix == Prefix::kAltFunction ? unsigned(kAlt) : 0u;
  out.push_back(FunctionKey(n, mods));
}

void KeyDecoder::EmitPlain(uint8_t byte, std::vector<uint16_t>& out) {
  if (byte == prefix_byte_ && prefix_ == Prefix::kNone) {
    prefix_ = Prefix::kStarted;
    return;
  }
  Emit(PlainKey(byte), out);
}

void KeyDecoder::TryEscape(std::vector<uint16_t>& out) {
  while (!pending_.empty()) {
    Parsed p = ParseEscape(pending_);
    if (p.status == Parsed::kIncomplete) return;
    if (p.status == Parsed::kOverlong) {
      // Neither collected further nor typed: what is left of it is skipped.
      pending_.clear();
      skipping_ = true;
      skip_last_ms_ = pending_since_ms_;
      return;
    }
    if (p.status == Parsed::kInvalid) {
      // A broken sequence (line noise, a cut report): dropped, and what
      // follows it decoded afresh.
      std::string rest = pending_.substr(p.length);
      pending_.clear();
      for (char c : rest) Byte(static_cast<uint8_t>(c), pending_since_ms_, out);
      return;
    }
    for (uint16_t k : p.keys) Emit(k, out);
    std::string rest = pending_.substr(p.length);
    pending_.clear();
    if (rest.empty()) return;
    // Whatever followed the sequence in the same read is decoded afresh.
    const int64_t since = pending_since_ms_;
    for (char c : rest) Byte(static_cast<uint8_t>(c), since, out);
    return;
  }
}

void KeyDecoder::Byte(uint8_t byte, int64_t now_ms, std::vector<uint16_t>& out) {
  if (skipping_ && now_ms - skip_last_ms_ < kEscTimeoutMs) {
    skip_last_ms_ = now_ms;
    // Parameter and intermediate bytes of the over-long sequence go; its
    // final byte ends it and goes too; anything else is decoded afresh.
    if (byte >= 0x20 && byte <= 0x3F) return;
    skipping_ = false;
    if (IsFinal(static_cast<char>(byte))) return;
  }
  skipping_ = false;
  if (!pending_.empty()) {
    pending_ += static_cast<char>(byte);
    TryEscape(out);
    return;
  }
  if (utf8_left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8_ = utf8_ << 6 | (byte & 0x3F);
      if (--utf8_left_ == 0) {
        if (uint8_t pc = UnicodeToCp437(utf8_)) Emit(PlainKey(pc), out);
      }
      return;
    }
    utf8_left_ = 0;  // broken sequence: dropped, this byte decoded afresh
  }
  if (byte == kEsc) {
    pending_ = static_cast<char>(byte);
    pending_since_ms_ = now_ms;
    return;
  }
  if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    return;
  }
  if (byte >= 0x80) return;  // not UTF-8: ignored
  EmitPlain(byte, out);
}

void KeyDecoder::Feed(const uint8_t* data, size_t count, int64_t now_ms,
                      std::vector<uint16_t>& out) {
  // An ESC that waited past the time-out is decoded before the new bytes.
  Expire(now_ms, out);
  for (size_t i = 0; i < count; ++i) Byte(data[i], now_ms, out);
}

void KeyDecoder::FeedKey(uint16_t key, std::vector<uint16_t>& out) {
  if (key == PlainKey(prefix_byte_)) {
    EmitPlain(prefix_byte_, out);
  } else {
    Emit(key, out);
  }
}

void KeyDecoder::Flush(std::vector<uint16_t>& out) {
  std::string held = pending_;
  pending_.clear();
  if (held.size() == 1) {
    Emit(PlainKey(kEsc), out);
    return;
  }
  // An unfinished sequence: Alt with its second byte, the rest as typed.
  if (uint16_t alt = AltKey(static_cast<uint8_t>(held[1]))) {
    Emit(alt, out);
  } else {
    Emit(PlainKey(kEsc), out);
    EmitPlain(static_cast<uint8_t>(held[1]), out);
  }
  for (size_t i = 2; i < held.size(); ++i) {
    if (static_cast<uint8_t>(held[i]) == kEsc) {
      Emit(PlainKey(kEsc), out);
    } else {
      EmitPlain(static_cast<uint8_t>(held[i]), out);
    }
  }
}

void KeyDecoder::Expire(int64_t now_ms, std::vector<uint16_t>& out) {
  if (!pending_.empty() && now_ms - pending_since_ms_ >= kEscTimeoutMs) Flush(out);
}

int64_t KeyDecoder::Deadline() const {
  return pending_.empty() ? -1 : pending_since_ms_ + kEscTimeoutMs;
}

const char* CommandPrefixHelp() {
  return "Command prefix Ctrl-A, then:\n"
         "  a letter or digit  Alt with it (Ctrl-A x quits, Ctrl-A 1 selects COM1)\n"
         "  F1..F12            Alt with that F-key (Ctrl-A F9 is Alt+F9)\n"
         "  Ctrl+F1..F12       Ctrl with that F-key\n"
         "  # then 1..9 0 - =  F1..F12 (Ctrl-A # 1 is F1)\n"
         "  ^ then 1..9 0 - =  Ctrl+F1..F12 (Ctrl-A ^ 2 is Ctrl+F2)\n"
         "  @ then 1..9 0 - =  Alt+F1..F12 (Ctrl-A @ - is Alt+F11)\n"
         "  [ (or Shift+PgUp)  the history of the terminal window\n"
         "  ?                  this terminal's own keys and the lines in use\n"
         "  >                  start or stop the session log of the active port\n"
         "  !                  send a BREAK (250 ms) on the active port\n"
         "  $                  run a Lua script on the active port; again or Esc stops it\n"
         "  ( ) and { }        DTR, RTS on or off, and pulsed (250 ms or --pulse-ms)\n"
         "  <                  type a text file into the active port\n"
         "  Esc                stop: drop what is left of a paste or a typed file\n"
         "  :                  times beside the rows: clock, since the row before, off\n"
         "  Ctrl-A             one Ctrl-A for the controller\n"
         "  anything else      cancels the prefix\n";
}
