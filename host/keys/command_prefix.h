// The command prefix: the control key that starts a host command, or names
// an Alt or F-key for terminals that keep those for themselves. It is Ctrl-A
// unless the user picks another (--prefix ^T), since Ctrl-A clashes with
// GNU screen and with some controllers' own keys.
//
// Texts for the user are written with "Ctrl-A" and shown through
// WithPrefix, so every help and host row names the prefix in force and no
// text has to be built twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint8_t kDefaultPrefix = 0x01;  // Ctrl-A

// "^T", "^]", "C-t", "Ctrl-T" or "ctrl+t" as its control byte. Keys that
// are other keys on a PC keyboard (Ctrl-H Backspace, Ctrl-I Tab, Ctrl-J and
// Ctrl-M Enter, Ctrl-[ Esc) are refused: *error says why.
std::optional<uint8_t> ParsePrefixKey(std::string_view text, std::string* error);
// "Ctrl-A", "Ctrl-]".
std::string PrefixName(uint8_t prefix);
// `text` with every "Ctrl-A" naming `prefix` instead.
std::string WithPrefix(std::string_view text, uint8_t prefix);
