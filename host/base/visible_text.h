// Text from outside (USB strings, process names, a server's words, file and
// line names) as it may reach the user's terminal: every control character
// and escape sequence made visible instead of acted on. A terminal acts on
// C0 controls and DEL, on C1 controls (ESC's 8-bit forms: CSI, OSC, ...)
// whether they come as single bytes or UTF-8 encoded, and may on bytes that
// are not UTF-8; those are written as \xNN, one per byte (ESC is \x1b).
// Printable ASCII and well-formed UTF-8 characters above the C1 range stay
// as they are.
#pragma once

#include <string>
#include <string_view>

std::string VisibleText(std::string_view text);
