// Placeholder until this Part lands.
#include "terminal/two_window.h"

int16_t CurrentPort = 1;
int16_t SplitRow = 12;
uint16_t Com1Cursor;
uint16_t Com2Cursor;
void SendCurrentChar(uint8_t) {}
void SendCurrentString(const char*) {}
void TwoWindowLoop(int16_t) {}
void EnterTwoWindowMode() {}
