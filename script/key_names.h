// PC keys by the names the help text gives them ("F8", "ALT_E", "CTRL_F2",
// "ESC", "ENTER", "PGDN" ...), as the keystrokes the BIOS keyboard buffer
// would hold: scan code high, character low. Names are read without regard
// to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<uint16_t> KeyForName(std::string_view name);
// A few names, for the message about an unknown one.
std::string KeyNameExamples();
