#include "host/keys/key_feed.h"

#include <algorithm>
#include <vector>

#include "host/base/cp437.h"
#include "host/keys/key_decoder.h"

namespace {

constexpr uint8_t kEscChar = 0x1B;
constexpr uint16_t kEnterKey = 0x1C0D;
// Unpaced text waits here once the PC holds this many keys it has not read:
// a key that goes ahead of the queue finds at most this many before it.
constexpr size_t kBurstKeys = 16;

bool IsEnter(uint16_t key) { return (key & 0xFF) == '\r'; }

std::string Plural(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// A file's text as keystrokes: every line end is Enter, UTF-8 becomes the
// PC's characters where it has them, other control bytes but Tab are left
// out.
std::vector<uint16_t> KeysOfText(std::string_view text, int* lines) {
  std::vector<uint16_t> keys;
  keys.reserve(text.size());
  *lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      keys.push_back(kEnterKey);
      ++*lines;
    } else if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
      keys.push_back(PlainKey(c));
    } else if (c >= 0xC2 && c <= 0xF4) {
      const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      uint32_t code = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
      int got = 0;
      while (got < more && i + 1 < text.size() && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
        code = code << 6 | (static_cast<uint8_t>(text[++i]) & 0x3F);
        ++got;
      }
      if (got == more) {
        if (uint8_t pc = UnicodeToCp437(code)) keys.push_back(PlainKey(pc));
      }
    }
  }
  if (!keys.empty() && !IsEnter(keys.back())) ++*lines;  // a last line without its end
  return keys;
}

}  // namespace

bool IsTextKey(uint16_t key) {
  const uint8_t ch = static_cast<uint8_t>(key);
  return ch != 0 && ch != 0xE0 && ch != kEscChar;
}

void KeyFeed::Key(uint16_t key, Machine& machine, int64_t now_ms) {
  if (static_cast<uint8_t>(key) == kEscChar && !queue_.empty()) {
    Stop();
    return;
  }
  if (!IsTextKey(key)) {
    machine.TypeKey(key);  // ahead of any text still queued
    return;
  }
  queue_.push_back(key);
  Feed(machine, now_ms);
}

void KeyFeed::Text(uint16_t key, Machine& machine, int64_t now_ms) {
  queue_.push_back(key);
  Feed(machine, now_ms);
}

bool KeyFeed::TypeFile(const std::string& name, std::string_view text, std::string* why) {
  if (!queue_.empty()) {
    *why = "still typing" + (file_.empty() ? std::string() : " " + file_) + ": Esc stops it first";
    return false;
  }
  int lines = 0;
  std::vector<uint16_t> keys = KeysOfText(text, &lines);
  if (keys.empty()) {
    *why = name + " has nothing to type";
    return false;
  }
  file_ = name;
  file_lines_ = lines;
  file_line_ = 0;
  file_keys_left_ = keys.size();
  queue_.insert(queue_.end(), keys.begin(), keys.end());
  return true;
}

void KeyFeed::Stop() {
  if (queue_.empty()) return;
  const size_t dropped = queue_.size();
  queue_.clear();
  awaiting_echo_ = false;
  if (!file_.empty()) {
    Tell(Com() + " typing stopped",
         Com() + ": typing " + file_ + " stopped after line " + std::to_string(file_line_) + " of " +
             std::to_string(file_lines_));
  } else {
    Tell("typing stopped", "the rest of the typed text dropped: " + Plural(dropped, "key"));
  }
  file_.clear();
  file_keys_left_ = 0;
}

void KeyFeed::Fed(uint16_t key, Machine& machine, int64_t now_ms) {
  machine.TypeKey(key);
  if (file_keys_left_ > queue_.size()) {
    // That key was the file's.
    file_keys_left_ = queue_.size();
    if (IsEnter(key)) ++file_line_;
    if (file_keys_left_ == 0) {
      if (!IsEnter(key)) ++file_line_;
      Tell(Com() + " typed", Com() + ": " + file_ + " typed, " + Plural(static_cast<size_t>(file_lines_), "line"));
      file_.clear();
    }
  }
  if (!pace_.Paced()) return;
  next_at_ms_ = now_ms + (IsEnter(key) ? std::max(pace_.line_delay_ms, pace_.char_delay_ms) : pace_.char_delay_ms);
  if (IsEnter(key) && pace_.wait_echo) {
    awaiting_echo_ = true;
    echo_port_ = active_port_ ? active_port_() : 0;
    echo_deadline_ms_ = now_ms + pace_.echo_timeout_ms;
  }
}

bool KeyFeed::Feed(Machine& machine, int64_t now_ms) {
  blocked_ = false;
  if (queue_.empty()) return false;
  if (awaiting_echo_) {
    if (now_ms < echo_deadline_ms_) return false;
    awaiting_echo_ = false;
    Tell(Com() + ": no echo",
         Com() + ": no echo of a typed line within " + std::to_string(pace_.echo_timeout_ms / 1000) +
             " s; typing on");
  }
  if (pace_.Paced()) {
    if (machine.KeysWaiting() > 0) {
      // The program has not read the last key yet (it is in a download,
      // say): its reading it moves the queue on, not the clock.
      blocked_ = true;
      return false;
    }
    if (now_ms < next_at_ms_) return false;
    const uint16_t key = queue_.front();
    queue_.pop_front();
    Fed(key, machine, now_ms);
    return true;
  }
  // Unpaced, the PC holds at most kBurstKeys of it: keys typed together keep
  // their order, and a key that goes ahead of a paste finds few before it.
  bool fed = false;
  while (!queue_.empty() && machine.KeysWaiting() < kBurstKeys) {
    const uint16_t key = queue_.front();
    queue_.pop_front();
    Fed(key, machine, now_ms);
    fed = true;
  }
  return fed;
}

int64_t KeyFeed::Deadline() const {
  if (queue_.empty()) return -1;
  if (awaiting_echo_) return echo_deadline_ms_;
  return pace_.Paced() && !blocked_ ? next_at_ms_ : -1;
}

void KeyFeed::Received(int index, const uint8_t* data, size_t count) {
  if (!awaiting_echo_ || index != echo_port_) return;
  if (std::find_if(data, data + count, [](uint8_t c) { return c == '\r' || c == '\n'; }) != data + count) {
    awaiting_echo_ = false;
  }
}

std::string KeyFeed::Progress() const {
  if (file_.empty()) return {};
  return Com() + ": typing " + file_ + ", line " + std::to_string(std::min(file_line_ + 1, file_lines_)) + " of " +
         std::to_string(file_lines_) + " (Esc stops)";
}

void KeyFeed::Tell(const std::string& marker, const std::string& status) const {
  if (notify_) notify_(marker, status);
}

std::string KeyFeed::Com() const { return "COM" + std::to_string((active_port_ ? active_port_() : 0) + 1); }
