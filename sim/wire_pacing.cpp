/*
 * Works out one character's time on the wire: 8N1 at 57600 baud is 10 bits, or 173611 ns.
 */
#include "sim/wire_pacing.h"

int64_t CharacterTimeNs(const LineFraming& framing) {
  const uint32_t baud = framing.Baud();
  if (baud == 0) return 0;
  const int parity_bits = framing.parity == Parity::kNone ? 0 : 1;
  const int bits = 1 + framing.data_bits + parity_bits + framing.stop_bits;
  return static_cast<int64_t>(bits) * 1'000'000'000 / baud;
}
