// The full-screen terminal: start-up, the loop and its key table, the active
// port and the state that the automation and the modes share.
#pragma once

#include <cstdint>

#include "session/session_state.h"

void SelectPort(int16_t index);
void SendString(const char* text);
int16_t TerminalLoop();
// The program entry: start-up, then the loop; returns the loop's result.
int ZovurMain();
