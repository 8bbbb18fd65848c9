// The help viewer: a scrollable page of the key list over every row but the
// last, restored exactly on ESC.
#pragma once

#include <cstdint>

extern const char* const HelpLines[35];
extern const int16_t HelpLineCount;

void DrawHelpPage(int16_t first);
void ShowHelp();
