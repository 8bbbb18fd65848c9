// Host key sequences to BIOS keystroke codes.
//
// The host terminal sends bytes: plain characters, control characters, UTF-8
// and escape sequences. The decoder turns them into the 16-bit keystrokes a
// PC keyboard would have put into the BIOS buffer (scan code high, character
// low; grey keys carry 0xE0). It knows the sequences of xterm-compatible
// terminals (with their modifier parameters, whatever terminfo says), of
// tmux and GNU screen, of rxvt and of the Linux console, so it reads stdin
// raw and needs no terminfo.
//
// Alt arrives as an ESC prefix. A lone ESC is Esc once kEscTimeoutMs passed
// without a following byte; time is an argument of every call, so the
// time-out is testable. Ctrl-A (or the key SetPrefix names) starts a command
// prefix that reaches every command key from terminals that keep Alt or
// function keys for themselves (the table is in CommandPrefixHelp()). The
// prefix with one of the punctuation
// keys of host_command.h, and Shift+PgUp, give host commands, passed on in
// the keystroke stream as host command codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t kEscTimeoutMs = 100;

class KeyDecoder {
 public:
  // Bytes read from the host terminal at `now_ms`; finished keystrokes are
  // appended to `out`.
  void Feed(const uint8_t* data, size_t count, int64_t now_ms, std::vector<uint16_t>& out);
  void Feed(const std::string& bytes, int64_t now_ms, std::vector<uint16_t>& out) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms, out);
  }
  // A keystroke the host read whole (a console that reports keys rather
  // than bytes); the command prefix applies to it as to typed bytes.
  void FeedKey(uint16_t key, std::vector<uint16_t>& out);
  // Lets time pass: an ESC (or unfinished sequence) older than the time-out
  // is decoded as typed so far.
  void Expire(int64_t now_ms, std::vector<uint16_t>& out);
  // When Expire must run next; -1 when nothing waits.
  int64_t Deadline() const;
  // Whether the command prefix waits for its key.
  bool PrefixActive() const { return prefix_ != Prefix::kNone; }
  // The control byte that starts the command prefix (Ctrl-A by default).
  void SetPrefix(uint8_t byte) { prefix_byte_ = byte; }
  uint8_t PrefixByte() const { return prefix_byte_; }

 private:
  enum class Prefix { kNone, kStarted, kFunction, kCtrlFunction, kAltFunction };

  void Byte(uint8_t byte, int64_t now_ms, std::vector<uint16_t>& out);
  void Flush(std::vector<uint16_t>& out);
  void TryEscape(std::vector<uint16_t>& out);
  void Emit(uint16_t key, std::vector<uint16_t>& out);
  void EmitPlain(uint8_t byte, std::vector<uint16_t>& out);

  std::string pending_;   // an escape sequence being collected, from ESC on
  int64_t pending_since_ms_ = 0;
  uint32_t utf8_ = 0;     // code point being collected
  int utf8_left_ = 0;
  Prefix prefix_ = Prefix::kNone;
  uint8_t prefix_byte_ = 0x01;
  bool skipping_ = false;  // the rest of an over-long sequence is dropped
  int64_t skip_last_ms_ = 0;
};

// The keystroke a plain character (or control character) gives on a PC
// keyboard: 'a' 0x1E61, Enter 0x1C0D, Esc 0x011B; DEL and BS are the BS key.
uint16_t PlainKey(uint8_t character);
// Alt with a character key: Alt+X 0x2D00, Alt+1 0x7800; 0 when there is none.
uint16_t AltKey(uint8_t character);
// Function key n (1..12) with modifiers.
enum KeyModifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };
uint16_t FunctionKey(int n, unsigned modifiers);

// The command prefix's keys, for --help and the host help, naming the
// prefix as Ctrl-A (command_prefix.h's WithPrefix names another).
const char* CommandPrefixHelp();
