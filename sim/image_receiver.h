// The controller's OS-image receiver, entered by the console command
// "osupdate" (or at start with --image-mode). The PC sends chunks of 1 to 256
// bytes: 'S', the length less one, the bytes, and their 8-bit sum. A good
// chunk is answered 0xAA, a bad sum 0x55 (the PC then sends the same chunk
// again, as often as needed). 'Q' ends the exchange and the image is stored
// as main.img, written beside it first so a broken update keeps the old one.
// Bytes other than 'S' and 'Q' between chunks are ignored; a chunk that stops
// halfway is dropped after a time-out and the receiver waits for the next.
//
// 0xAA is the PC's word that a chunk is kept, so each chunk is written
// through to the disk before it; a chunk the disk does not take is answered
// 0xEE, an error reply that stops the PC, and the image is not stored. 'Q'
// gets no reply, so only the final rename can fail unseen by the PC (the
// console reports it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/disk.h"
#include "sim/sim_random.h"

inline constexpr uint8_t kChunkStart = 'S';
inline constexpr uint8_t kImageEnd = 'Q';
inline constexpr uint8_t kChunkAccepted = 0xAA;
inline constexpr uint8_t kChunkAgain = 0x55;
inline constexpr uint8_t kChunkNotStored = 0xEE;
inline constexpr int64_t kChunkTimeoutMs = 10'000;
inline constexpr const char* kImageName = "main.img";

class ImageReceiver {
 public:
  ImageReceiver(SimDisk& disk, SimRandom& random, double again_probability)
      : disk_(disk), random_(random), again_probability_(again_probability) {}

  // Enters the receive state; appends what the console says.
  void Start(std::string& out);
  // True once 'Q' has ended the exchange; the report is in `out`.
  bool Receive(uint8_t byte, int64_t now_ms, std::string& out);
  void Tick(int64_t now_ms);
  int64_t DeadlineMs() const { return deadline_ms_; }

 private:
  enum class State { kIdle, kLength, kData, kSum };

  bool End(std::string& out);

  SimDisk& disk_;
  SimRandom& random_;
  double again_probability_;

  State state_ = State::kIdle;
  std::array<uint8_t, 256> chunk_{};
  size_t length_ = 0;
  size_t filled_ = 0;
  uint8_t sum_ = 0;
  uint32_t chunks_ = 0;
  uint32_t repeats_ = 0;
  std::unique_ptr<DiskWriter> writer_;
  std::string error_;
  int64_t deadline_ms_ = -1;
};
