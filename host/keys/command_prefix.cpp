/*
 * Reads the user's spelling of a control key into its byte, and writes that byte back as a name in
 * help texts. ParsePrefixKey and PrefixName use the same distance from '@', so a key accepted by
 * the one is named correctly by the other.
 */
#include "host/keys/command_prefix.h"

#include <cctype>

namespace {

constexpr std::string_view kDefaultName = "Ctrl-A";

// The part after "^", "C-", "Ctrl-" or "Ctrl+"; empty when none of them
// starts the text.
std::string_view KeyPart(std::string_view text) {
  for (std::string_view lead : {"^", "C-", "c-", "Ctrl-", "Ctrl+", "ctrl-", "ctrl+", "CTRL-", "CTRL+"}) {
    // Exactly one character must follow the lead, so "^TT" and a lone "^" both give an empty key.
    if (text.size() == lead.size() + 1 && text.substr(0, lead.size()) == lead) return text.substr(lead.size());
  }
  return {};
}

}  // namespace

std::optional<uint8_t> ParsePrefixKey(std::string_view text, std::string* error) {
  const std::string_view key = KeyPart(text);
  const char c = key.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  // An empty key has become '\0' and fails this range check too.
  if (c < 'A' || c > '_') {
    *error = "'" + std::string(text) + "' is not a control key: give it as ^T, ^] or Ctrl-T (^A to ^Z, ^\\, ^], ^^, ^_)";
    return std::nullopt;
  }
  // 'T' is 0x54 and '@' is 0x40, so ^T gives 0x14.
  const auto byte = static_cast<uint8_t>(c - '@');
  switch (c) {
    case 'H': *error = "^H is Backspace on a PC keyboard: pick another key (for example ^T)"; return std::nullopt;
    case 'I': *error = "^I is Tab on a PC keyboard: pick another key (for example ^T)"; return std::nullopt;
    case 'J':
    case 'M': *error = "^" + std::string(1, c) + " is Enter: pick another key (for example ^T)"; return std::nullopt;
    case '[': *error = "^[ is Esc, which starts the terminal's own key sequences: pick another key (for example ^])"; return std::nullopt;
    default: return byte;
  }
}

std::string PrefixName(uint8_t prefix) {
  return "Ctrl-" + std::string(1, static_cast<char>('@' + (prefix & 0x1F)));
}

std::string WithPrefix(std::string_view text, uint8_t prefix) {
  if (prefix == kDefaultPrefix) return std::string(text);
  const std::string name = PrefixName(prefix);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0;;) {
    const size_t found = text.find(kDefaultName, at);
    // On the last round `found` is npos, and substr cuts the oversized length down to the rest of
    // the text.
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) break;
    out += name;
    at = found + kDefaultName.size();
  }
  return out;
}
