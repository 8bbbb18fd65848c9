// Shared fixture of the download tests: the real program on the test machine
// (with the shared program helpers), a scripted loader on COM1 that answers
// every 260-byte block, and helpers to write source files with a known stamp.
//
// The loader decodes what it receives with a CRC of its own (bit by bit), so
// a fault in the program's table-driven CRC cannot hide itself.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/keys.h"
#include "tests/support/bitwise_crc.h"
#include "tests/support/program_test.h"
#include "tests/support/test_machine.h"

namespace transfertest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kAckByte = 6;
inline constexpr uint8_t kNakByte = 21;
inline constexpr int kWire = 260;

using ::BitwiseCrc;

inline uint16_t Word(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// One block as it crossed the wire.
struct WireBlock {
  Bytes bytes;  // all 260
  uint16_t Count() const { return Word(bytes, 0); }
  const uint8_t* Data() const { return bytes.data() + 2; }
  uint16_t Crc() const { return static_cast<uint16_t>(bytes[258] << 8 | bytes[259]); }
  bool CrcGood() const { return BitwiseCrc(bytes.data(), 258) == Crc(); }
  Bytes Meaningful() const { return Bytes(Data(), Data() + std::min<int>(Count(), 256)); }
};

struct InfoFields {
  std::string name;
  uint32_t length = 0;
  uint16_t words[6] = {};  // year - 1980, month, day, hour, minute, second / 2
};

inline InfoFields DecodeInfo(const WireBlock& block) {
  InfoFields info;
  const uint8_t* d = block.Data();
  info.name.assign(reinterpret_cast<const char*>(d),
                   std::find(d, d + 13, 0) - d);
  info.length = static_cast<uint32_t>(d[13] | d[14] << 8 | d[15] << 16) |
                static_cast<uint32_t>(d[16]) << 24;
  for (int i = 0; i < 6; ++i) info.words[i] = static_cast<uint16_t>(d[17 + 2 * i] | d[18 + 2 * i] << 8);
  return info;
}

// A file as the loader put it together.
struct LoadedFile {
  InfoFields info;
  Bytes data;
  bool complete = false;
};

// Plays the controller: at its console it answers "load\r" with '!' and then
// takes blocks; every block is recorded and answered from `replies` (ACK
// when the script is empty; kSilent for no answer at all).
class ScriptedLoader {
 public:
  static constexpr int kSilent = -1;

  explicit ScriptedLoader(ScriptedPeer& peer, bool loading = false)
      : loading_(loading) {
    peer.OnByte([this](uint8_t byte, ScriptedPeer& p) { Take(byte, p); });
  }

  std::deque<int> replies;
  bool answer_load = true;
  // Blocks only, file after file: no console between them.
  bool stay_loading = false;
  // Called after each recorded block, before it is answered.
  std::function<void(const WireBlock&)> on_block;

  std::vector<WireBlock> blocks;
  std::vector<LoadedFile> files;
  std::string console;  // what reached the console, outside any transfer
  int loads = 0;        // "load\r" commands seen

  bool Loading() const { return loading_; }
  // The loader starts without a "load" command (blocks come next).
  void ExpectBlocks() { loading_ = true; }

 private:
  void Take(uint8_t byte, ScriptedPeer& peer) {
    if (!loading_) {
      console.push_back(static_cast<char>(byte));
      if (console.size() >= 5 && console.compare(console.size() - 5, 5, "load\r") == 0) {
        ++loads;
        if (answer_load) {
          loading_ = true;
          peer.Send("!");
        }
      }
      return;
    }
    current_.push_back(byte);
    if (current_.size() < kWire) return;
    WireBlock block{current_};
    current_.clear();
    blocks.push_back(block);
    if (on_block) on_block(block);
    int reply = kAckByte;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    if (reply != kSilent) peer.Send(std::string(1, static_cast<char>(reply)));
    if (reply == kNakByte) return;  // the same block comes again
    // Silent: the test answers (or the user gives up); taken as accepted.
    if (reply != kAckByte && reply != kSilent) {
      loading_ = stay_loading;  // the PC gives up on the transfer
      return;
    }
    Accept(block);
  }

  void Accept(const WireBlock& block) {
    if (!in_file_) {
      if (block.Count() == 0) {
        loading_ = stay_loading;  // the PC has no file
        return;
      }
      files.push_back({DecodeInfo(block), {}, false});
      in_file_ = true;
    } else {
      Bytes part = block.Meaningful();
      files.back().data.insert(files.back().data.end(), part.begin(), part.end());
    }
    if (files.back().data.size() >= files.back().info.length) {
      files.back().complete = true;
      in_file_ = false;
      loading_ = stay_loading;
    }
  }

  bool loading_;
  bool in_file_ = false;
  Bytes current_;
};

inline Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

class TransferTest : public ProgramTest {
 protected:
  // ALT_E typed by the user, then the name at the prompt.
  void DownloadByHand(std::string_view name) {
    Press(key::kAltE);
    TypeLine(std::string(name) + "\r");
  }

  // Writes `bytes` to `name` in the program's directory, modified at the
  // given local time.
  void WriteFile(const std::string& name, const Bytes& bytes, std::tm stamp = DefaultStamp()) {
    const std::filesystem::path path = tm.Dir() / name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    stamp.tm_isdst = -1;
    const std::time_t when = std::mktime(&stamp);
    utimbuf times{when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }
  static std::tm DefaultStamp() {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 5;  // June
    t.tm_mday = 15;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 39;  // odd: the stamp keeps 2-second steps
    return t;
  }
};

}  // namespace transfertest
