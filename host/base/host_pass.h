// Host passes: a counter the terminal host advances each time it returns
// from a wait and each time its coarse clock moves on. A line whose last
// read found nothing reads its fd again only in a later pass, so interrupt
// points (millions a second while the program is busy) cost no system call.
// Inline: the lines look at it at every interrupt point.
#pragma once

#include <cstdint>

namespace host_pass_detail {
extern uint64_t pass;  // only NextHostPass changes it
}

inline uint64_t HostPass() { return host_pass_detail::pass; }
inline void NextHostPass() { ++host_pass_detail::pass; }
