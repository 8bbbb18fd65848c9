// The controller's program loader, started by the console command "load".
//
// It sends one '!' to say it is ready, then receives one file in blocks of
// 260 bytes: a 16-bit count (low byte first), 256 data bytes, and a CRC-16
// (high byte first) over the first 258, so the CRC over an intact block is 0.
// Every block is answered with ACK (6) or NAK (21); the third bad copy of one
// block ends the load (the PC sends a block at most three times). The first
// block carries the file's name, length and DOS stamp (count 29); a first
// block with count 0 means the PC has no file. The number of data blocks
// follows from the length.
//
// Nothing but ACK and NAK goes out while blocks are expected: the PC reads
// the first byte after a block as its answer. The loader's report follows
// its last answer. The ACK of the last block is the PC's only word that the
// load went well, so the file is stored (written, flushed and renamed into
// place) before it; a file that cannot be stored gets NAKs instead, and the
// PC reports the failure. Every block is written through as it comes, so a
// full disk stops the load at the block that did not fit. A name that would not be a plain file on the disk is
// refused by NAKing every copy of the first block, so the PC gives up in step
// with the loader. A PC that stops sending (ESC, a failed block) is noticed by
// a time-out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/disk.h"
#include "sim/sim_random.h"

inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kNak = 21;
inline constexpr size_t kBlockSize = 260;
inline constexpr size_t kBlockData = 256;
inline constexpr int kCopiesPerBlock = 3;
// The PC may still be asking its user for a file name when the loader starts.
inline constexpr int64_t kFirstBlockTimeoutMs = 120'000;
inline constexpr int64_t kBlockTimeoutMs = 10'000;

// What the first block of a transfer says about the file.
struct FileInfoFields {
  std::string name;
  uint32_t length = 0;
  std::optional<SimStamp> stamp;  // none when a field is out of range
};
// Decodes the 29 bytes of a first block; false (with a reason) when the name
// has no terminating NUL.
bool DecodeFileInfo(const uint8_t* info, FileInfoFields* fields, std::string* error);

class BlockLoader {
 public:
  BlockLoader(SimDisk& disk, SimRandom& random, double nak_probability)
      : disk_(disk), random_(random), nak_probability_(nak_probability) {}

  // Starts a transfer: appends the ready sign.
  void Start(int64_t now_ms, std::string& out);
  // One byte from the PC; true once the loader has finished and its report
  // is in `out`.
  bool Receive(uint8_t byte, int64_t now_ms, std::string& out);
  // True once a time-out has ended the loader.
  bool Tick(int64_t now_ms, std::string& out);
  int64_t DeadlineMs() const { return deadline_ms_; }

 private:
  // kRefusing: the first block's name is refused; kDiskFailed: the disk
  // could not store what came.
  enum class Phase { kInfo, kData, kRefusing, kDiskFailed };

  bool BlockComplete(std::string& out);
  bool InfoBlock(uint16_t count, std::string& out);
  bool DataBlock(uint16_t count, std::string& out);
  bool BadCopy(const std::string& why, std::string& out);
  // Checks that the announced length came in `blocks` and stores the file
  // under its name; false (with the reason) when it cannot.
  bool Store(uint32_t blocks, std::string* error);
  bool DiskFailed(const std::string& why, std::string& out);
  bool Finish(std::string& out);
  // The block being received as the PC counts: 0 the first block, then 1..N.
  uint32_t BlockInProgress() const {
    const bool data = phase_ == Phase::kData || (phase_ == Phase::kDiskFailed && blocks_expected_ > 0);
    return blocks_received_ + (data ? 1 : 0);
  }
  void Report(const std::string& line) { report_ += line + "\r\n"; }

  SimDisk& disk_;
  SimRandom& random_;
  double nak_probability_;

  Phase phase_ = Phase::kInfo;
  std::array<uint8_t, kBlockSize> block_{};
  size_t filled_ = 0;
  int bad_copies_ = 0;
  std::string refusal_;
  FileInfoFields info_;
  uint32_t blocks_expected_ = 0;
  uint32_t blocks_received_ = 0;
  std::unique_ptr<DiskWriter> writer_;
  int64_t deadline_ms_ = -1;
  std::string report_;
};

// A name as the console shows it: control bytes, '\' and '!' as \xNN. The
// console never sends '!' except as the loader's ready sign, which the PC
// takes as its cue to start a download.
std::string PrintableName(const std::string& name);
