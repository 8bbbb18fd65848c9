// Placeholder until this Part lands.
#include "terminal/line_mode.h"

int16_t ChecksumOn;
uint8_t LineBuffer[258];
void LineModeSwitchFullScreen() {}
void LineModeSwitchTwoWindow() {}
void ChecksumSwitch() {}
void LineEditorStep(const LineContext&, uint16_t) {}
void LineReceiveStep(const LineContext&, bool) {}
LineContext FullScreenLineContext() { return {}; }
