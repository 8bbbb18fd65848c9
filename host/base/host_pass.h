// Host passes: a counter the terminal host advances each time it returns
// from a wait and each time its coarse clock moves on. A line whose last
// read found nothing reads its fd again only in a later pass, so interrupt
// points (millions a second while the program is busy) cost no system call.
#pragma once

#include <cstdint>

uint64_t HostPass();
void NextHostPass();
