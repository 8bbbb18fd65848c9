// The simulated Quel I/O module: four analogue channels behind a line
// protocol. A request is a line ended by CR (LF is ignored); the reply is one
// line ended by CR. The command set is this simulator's own (sim/README.md):
// NAME, VER, GET n, SET n value, ALL, CHK ON|OFF, and HELP, which lists
// them on its one reply line.
//
// Checksum: two upper-case hex digits of the 8-bit sum of the characters
// before them. In checksum mode every request must end with its correct sum;
// one without is dropped unanswered, so the PC's time-out shows. Outside it,
// a request is taken as carrying a sum only when its last two characters are
// upper-case hex digits equal to the sum of the rest; anything else is a
// plain request ("SET 1 12" stays a plain request: 12 is not its sum). A
// request that carried a sum gets a reply that carries one too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/sim_device.h"

inline constexpr int kQuelChannels = 4;
inline constexpr size_t kQuelLineMax = 250;
inline constexpr double kQuelValueLimit = 9999.999;
inline constexpr const char* kQuelHelp =
    "HELP NAME, VER, GET n, SET n v, ALL, CHK ON, CHK OFF, HELP";

// The two digits of the 8-bit sum of `text`.
std::string QuelSum(const std::string& text);

class SimQuel : public SimPeerDevice {
 public:
  explicit SimQuel(bool checksum_mode = false) : checksum_mode_(checksum_mode) {}

  void Receive(uint8_t byte, int64_t now_ms, std::string& out) override;
  bool ChecksumMode() const { return checksum_mode_; }
  double Channel(int index) const { return channels_[index]; }

 private:
  void Request(const std::string& line, std::string& out);
  std::string Answer(const std::string& request);

  bool checksum_mode_;
  std::array<double, kQuelChannels> channels_{0.0, 1.25, -3.5, 20.0};
  std::string line_;
  bool overflow_ = false;
};
