// The simulated Zarn controller and Quel module as lines that a COM port of
// the virtual PC can use in-process (the lines "sim" and "quel").
//
// The line hands each byte the UART sends to the device and delivers the
// device's answers back. Faults are applied here, between device and wire:
// a reply delay, corrupted bytes, silence. With pacing on, both directions
// take the time a real line needs at the UART's baud rate and framing; a
// halted machine is woken through AddWaits when the next byte is due, so
// nothing busy-waits.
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
  bool quel_checksum = false;   // Quel module: every request must carry its sum
};

// `now_ms` is the host's monotonic clock, used for pacing and delays.
std::unique_ptr<SerialLine> MakeSimLine(SimDevice device, const SimOptions& options,
                                        std::function<int64_t()> now_ms);
