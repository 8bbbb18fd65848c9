// The PC's video cells as Win32 console cells. The PC's attribute byte and
// the console's FOREGROUND_/BACKGROUND_ bits are the same layout, so a
// colour cell maps straight across; characters are CP437 shown as Unicode.
#pragma once

#include <windows.h>

#include <cstdint>

// `cell` as video memory holds it: character low, attribute high. On a
// monochrome adapter only blank, normal, bright and reverse exist.
CHAR_INFO ConsoleCell(uint16_t cell, bool monochrome);
