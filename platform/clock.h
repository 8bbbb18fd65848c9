// Clock and calendar of the virtual PC, and the halt that idle loops use.
//
// ClockTicks counts BIOS timer ticks since the program started, 18.2 per
// second, never decreasing. Halt waits (like HLT) until the next interrupt:
// a serial byte, a key, or a timer tick. The tick wakes a halted program only
// when the program has read the clock since its previous halt, so an idle
// terminal with nothing timed wakes for nothing at all.
#pragma once

#include <cstdint>

uint32_t ClockTicks();
void GetDate(int* day, int* month, int* year);   // year with four digits
void GetTime(int* hour, int* minute, int* second);
// Returns after about `ms`; interrupts are served meanwhile.
void PauseMs(unsigned ms);
// Interrupt point that waits for the next interrupt when nothing is pending.
void Halt();

inline constexpr double kTicksPerSecond = 18.2;
