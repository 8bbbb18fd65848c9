// Placeholder until this Part lands.
#include "screen/help_viewer.h"

const char* const HelpLines[35] = {};
const int16_t HelpLineCount = 35;
void DrawHelpPage(int16_t) {}
void ShowHelp() {}
