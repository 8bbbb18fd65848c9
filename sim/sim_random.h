// The simulator's fault dice: a seeded generator whose draws are the same on
// every platform, so a fault run can be repeated from its seed.
#pragma once

#include <cstdint>
#include <random>

class SimRandom {
 public:
  explicit SimRandom(uint32_t seed) : engine_(seed) {}

  // True with probability `p` (0 never draws, so a fault-free run uses no dice).
  bool Chance(double p) {
    if (p <= 0) return false;
    if (p >= 1) return true;
    return static_cast<double>(engine_()) / 4294967296.0 < p;
  }
  uint32_t Next() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};
