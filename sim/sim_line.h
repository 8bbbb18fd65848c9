// The simulated Zarn controller and Quel module as lines that a COM port of
// the virtual PC can use in-process (the lines "sim" and "quel").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/serial_line.h"

enum class SimDevice { kController, kQuel };

struct SimOptions {
  std::filesystem::path disk = "zarn-disk";  // the controller's disk folder
  bool image_mode = false;      // start in the OS-image receive state
  bool paced = false;           // deliver bytes at the line's baud rate
  int reply_delay_ms = 0;       // before each reply
  double nak_probability = 0;   // block download: NAK a good block
  double corrupt_probability = 0;  // corrupt a reply byte
  uint32_t seed = 1;
  bool silent = false;          // never answer
};

// `now_ms` is the host's monotonic clock, used for pacing and delays.
std::unique_ptr<SerialLine> MakeSimLine(SimDevice device, const SimOptions& options,
                                        std::function<int64_t()> now_ms);
