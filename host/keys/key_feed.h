// Keys on their way from the host keyboard (or a text file) to the PC.
//
// Text (plain characters, Enter, the control keys for the controller)
// waits here and enters the PC's keyboard only as fast as the program takes
// it, so a large paste lies in this queue rather than in front of the keys
// that come after it. Every other key (Alt and F-keys, the grey keys, the
// prefix's keys) goes ahead of queued text at once: nothing the user asks
// of the program waits behind a paste. Esc with text queued drops the rest
// instead, as does Stop (the prefix's Esc).
//
// Pacing spaces the text for controllers without flow control: each
// character enters the keyboard char_delay_ms after the one before, the one
// after Enter line_delay_ms after it; with wait_echo the character after
// Enter waits until a line end came back on the active port, at most
// echo_timeout_ms. A host text file typed by Ctrl-A < joins the queue the
// same way. The program's own downloads never pass through here.
//
// Time is an argument, and Deadline() says when Feed must run again, so a
// halted program wakes for the next paced key and tests run on a test clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/machine.h"

struct TypingPace {
  int char_delay_ms = 0;
  int line_delay_ms = 0;
  bool wait_echo = false;
  int64_t echo_timeout_ms = 10'000;
  bool Paced() const { return char_delay_ms > 0 || line_delay_ms > 0 || wait_echo; }
};

class KeyFeed {
 public:
  // What the feed has to tell: a few words for the last row and the whole
  // story for the host row.
  using Notify = std::function<void(std::string marker, std::string status)>;

  void SetPace(const TypingPace& pace) { pace_ = pace; }
  const TypingPace& Pace() const { return pace_; }
  // The port whose echo counts (the active one, 0 = COM1) and the notices.
  void SetActivePort(std::function<int()> port) { active_port_ = std::move(port); }
  void SetNotify(Notify notify) { notify_ = std::move(notify); }

  // A key from the host keyboard at `now_ms`.
  void Key(uint16_t key, Machine& machine, int64_t now_ms);
  // A text key from another typist (a shared line's writer): queued and
  // paced with the keyboard's text, in order with it; Esc here is a key
  // for the controller, not a stop.
  void Text(uint16_t key, Machine& machine, int64_t now_ms);
  // A host text file's contents to type (`name` for the progress): lines
  // end in LF, CR LF or CR, each typed as Enter. False (and *why) while
  // other text is still being typed.
  bool TypeFile(const std::string& name, std::string_view text, std::string* why);
  // Drops the text still queued; says so when there was some.
  void Stop();

  // Moves queued text into the PC's keyboard as the pace allows; true when
  // it gave the PC a key. Hosts call it at their passes and waits.
  bool Feed(Machine& machine, int64_t now_ms);
  // When Feed must run again for the pace or an echo's time-out; -1 when
  // only the program taking keys moves the queue on.
  int64_t Deadline() const;
  // A burst the UART of port `index` took from its line.
  void Received(int index, const uint8_t* data, size_t count);

  size_t Queued() const { return queue_.size(); }
  // The host row's words while a file is typed ("COM1: typing notes.txt,
  // line 3 of 40 (Esc stops)"); empty otherwise.
  std::string Progress() const;

 private:
  void Tell(const std::string& marker, const std::string& status) const;
  std::string Com() const;
  void Fed(uint16_t key, Machine& machine, int64_t now_ms);

  TypingPace pace_;
  std::function<int()> active_port_;
  Notify notify_;
  std::deque<uint16_t> queue_;
  int64_t next_at_ms_ = 0;       // a paced key may enter from then
  bool blocked_ = false;         // the program has keys it has not read
  bool awaiting_echo_ = false;   // an Enter went out and its echo is awaited
  int64_t echo_deadline_ms_ = 0;
  int echo_port_ = 0;
  // The file being typed: its keys are the last file_keys_left_ of the queue.
  std::string file_;
  size_t file_keys_left_ = 0;
  int file_lines_ = 0;
  int file_line_ = 0;  // lines typed so far
};

// Whether a keystroke is text for the controller (a character or control
// key) rather than a key the program acts on (Alt, F-keys, grey keys, Esc).
bool IsTextKey(uint16_t key);
