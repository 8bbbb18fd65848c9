// Plays the PC side of a simulated line byte by byte, with a clock the test
// moves. Blocks are built here with a CRC of the test's own, so a fault in
// the simulator's CRC cannot hide itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "sim/sim_line.h"
#include "tests/support/bitwise_crc.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kNak = 21;

using ::BitwiseCrc;

inline Bytes Block(const Bytes& data, uint16_t count) {
  Bytes block(260, 0xE5);  // bytes past the count are whatever the PC's buffer held
  block[0] = static_cast<uint8_t>(count);
  block[1] = static_cast<uint8_t>(count >> 8);
  std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), 256), block.begin() + 2);
  const uint16_t crc = BitwiseCrc(block.data(), 258);
  block[258] = static_cast<uint8_t>(crc >> 8);
  block[259] = static_cast<uint8_t>(crc);
  return block;
}

inline Bytes DataBlock(const Bytes& data) {
  return Block(data, static_cast<uint16_t>(data.size()));
}

struct Stamp {
  int year, month, day, hour, minute, second;
};

// The first block: name field of 13 bytes (as given, so a test can leave
// out the NUL), length, stamp.
inline Bytes InfoBlock(const std::string& name_field, uint32_t length, Stamp s) {
  Bytes info(29, 0);
  std::copy(name_field.begin(), name_field.begin() + std::min<size_t>(name_field.size(), 13),
            info.begin());
  for (int i = 0; i < 4; ++i) info[13 + i] = static_cast<uint8_t>(length >> (8 * i));
  const int words[6] = {s.year - 1980, s.month, s.day, s.hour, s.minute, s.second / 2};
  for (int i = 0; i < 6; ++i) {
    info[17 + 2 * i] = static_cast<uint8_t>(words[i]);
    info[18 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
  }
  return Block(info, 29);
}

inline Bytes Pattern(size_t length, uint8_t seed = 7) {
  Bytes data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return data;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-sim-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#ifndef _WIN32
// Files this process writes stop growing at `bytes`, as on a disk that is
// full by then: SIGXFSZ is ignored, so the write past the limit fails
// (EFBIG) instead of ending the test. POSIX only: Windows has no such limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
};
#endif

class SimLineTest : public ::testing::Test {
 protected:
  void Open(SimDevice device, SimOptions options = {}) {
    options.disk = disk();
    // The device before is gone first: its work files on the same disk are
    // closed (Windows keeps an open file from being replaced).
    line_.reset();
    line_ = MakeSimLine(device, options, [this] { return now_ms_; });
  }
  void OpenController(SimOptions options = {}) { Open(SimDevice::kController, options); }

  std::filesystem::path disk() const { return temp_.path() / "disk"; }

  // PC to device; an unpaced line takes everything at once.
  void Send(const Bytes& bytes) {
    ASSERT_EQ(line_->Transmit(bytes.data(), bytes.size()), bytes.size());
  }
  void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }

  // Everything the device has delivered by now.
  std::string Read() {
    std::string got;
    uint8_t buffer[64];
    for (size_t n; (n = line_->Receive(buffer, sizeof buffer)) > 0;) got.append(buffer, buffer + n);
    return got;
  }
  // Sends and returns the answer.
  std::string Ask(const Bytes& bytes) {
    Send(bytes);
    return Read();
  }
  std::string Ask(const std::string& text) { return Ask(Bytes(text.begin(), text.end())); }

  // Starts the loader and checks that it is ready.
  void StartLoad() {
    const std::string answer = Ask("load\r");
    ASSERT_EQ(answer, "load\r\n!");
  }

  void Advance(int64_t ms) { now_ms_ += ms; }
  int64_t NextWake() {
    WaitSet waits;
    line_->AddWaits(waits);
    return waits.deadline_ms;
  }

  TempFolder temp_;
  int64_t now_ms_ = 1000;
  std::unique_ptr<SerialLine> line_;
};

inline std::string Text(uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

inline Stamp StampOf(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace simtest
