// JSON text for what a script and a batch command report: a JSON string of
// any bytes. Well-formed UTF-8 goes through exactly, and a byte that is not
// part of it (a name in another encoding, a controller's CP437) becomes
// U+FFFD, so that the object always parses.
#pragma once

#include <string>

std::string JsonString(const std::string& text);
