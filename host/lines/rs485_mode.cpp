/*
 * Reads the comma-separated RS-485 words into an Rs485Mode, and puts one into words for messages.
 * The test whether an argument is OPTS at all runs the full parse and drops its message, so the
 * two cannot disagree about what is valid.
 */
#include "host/lines/rs485_mode.h"

#include <charconv>

namespace {

bool Delay(std::string_view value, int* ms) {
  int n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars stops at the first character that is no digit, so the check of `end` is what
  // refuses "5ms". *ms is written only once every check has passed.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0 || n > kMaxRs485DelayMs) {
    return false;
  }
  *ms = n;
  return true;
}

}  // namespace

std::optional<Rs485Mode> ParseRs485Mode(std::string_view text, std::string* error) {
  Rs485Mode mode;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    // "before=2,after=1" leaves "after=1" for the next round; without a comma the rest is empty
    // and the loop ends.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (word == "rts-on-send") {
      mode.rts_after_send = false;
    } else if (word == "rts-after-send") {
      mode.rts_after_send = true;
    } else if (word.rfind("before=", 0) == 0 && Delay(word.substr(7), &mode.delay_before_ms)) {
    } else if (word.rfind("after=", 0) == 0 && Delay(word.substr(6), &mode.delay_after_ms)) {
    } else {
      *error = "'" + std::string(word) + "' is not an RS-485 setting: give rts-on-send or rts-after-send, before=MS and after=MS (0 to " +
               std::to_string(kMaxRs485DelayMs) + "), separated by commas";
      return std::nullopt;
    }
  }
  return mode;
}

bool LooksLikeRs485Mode(std::string_view text) {
  std::string ignored;
  // Empty text would parse as the defaults, so it has to be ruled out first.
  return !text.empty() && text.front() != '-' && ParseRs485Mode(text, &ignored).has_value();
}

std::string DescribeRs485Mode(const Rs485Mode& mode) {
  return std::string(mode.rts_after_send ? "RTS on after sending" : "RTS on while sending") + ", " +
         std::to_string(mode.delay_before_ms) + " ms before, " + std::to_string(mode.delay_after_ms) + " ms after";
}
