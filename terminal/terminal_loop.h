// The full-screen terminal: start-up, the loop and its key table, the active
// port and the state that the automation and the modes share.
#pragma once

#include <cstdint>

extern int16_t ActivePort;
extern int16_t StartPort;
extern int16_t LineMode;
extern int16_t AutoLoadArmed;
extern int16_t RunAfterLoad;
inline constexpr int16_t NormalAttr = 0x0007;

void SelectPort(int16_t index);
void SendString(const char* text);
int16_t TerminalLoop();
// The program entry: start-up, then the loop; returns the loop's result.
int ZovurMain();
