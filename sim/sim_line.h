// The simulated Zarn controller and Quel module as lines that a COM port of
// the virtual PC can use in-process (the lines "sim" and "quel").
//
// The line hands each byte the UART sends to the device and delivers the
// device's answers back. Faults are applied here, between device and wire:
// a reply delay, corrupted bytes, silence. With pacing on, both directions
// take the time a real line needs at the UART's baud rate and framing; a
// halted machine is woken through AddWaits when the next byte is due, so
// nothing busy-waits.
//
// Towards the device the line holds what the wire has not carried yet, up
// to kWireBufferChars characters, as a tty's output buffer holds what a
// write gave it: the UART hands a whole block over at once, each byte
// reaches the device when its last bit is in (its time-outs and answers
// count from then), and a program that waits for the answer wakes once,
// when the answer is due, not at every millisecond the block is on the
// wire.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/serial_line.h"

enum class SimDevice { kController, kQuel };

// Characters on their way to the device that the line holds before it
// takes no more (a 260-byte block and an image chunk fit whole).
inline constexpr int64_t kWireBufferChars = 512;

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
