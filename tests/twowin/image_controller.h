// The controller's side of the image exchange, scripted by a test: parses the
// chunks that the PC sends on a scripted peer and answers each one from a
// script of reply bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace twowin {

class ImageController {
 public:
  struct Chunk {
    std::vector<uint8_t> data;
    uint8_t lengthByte = 0;  // n - 1 as sent
    bool sumOk = false;
  };

  // With `autoAccept` every chunk that finds no scripted reply gets 0xAA;
  // without it such a chunk waits for the test to answer.
  explicit ImageController(ScriptedPeer& peer, bool autoAccept = true) : autoAccept_(autoAccept) {
    peer.OnByte([this](uint8_t byte, ScriptedPeer& p) { Take(byte, p); });
  }

  void Script(std::initializer_list<uint8_t> replies) { replies_.insert(replies_.end(), replies); }

  const std::vector<Chunk>& Chunks() const { return chunks_; }
  int EndBytes() const { return ends_; }
  // Bytes outside any chunk other than 'Q'.
  const std::vector<uint8_t>& Stray() const { return stray_; }
  // Everything received as accepted chunks, in order.
  std::vector<uint8_t> Accepted() const { return accepted_; }

 private:
  enum class Expect { kStart, kLength, kData, kSum };

  void Take(uint8_t byte, ScriptedPeer& peer) {
    switch (expect_) {
      case Expect::kStart:
        if (byte == 'S') {
          current_ = Chunk{};
          expect_ = Expect::kLength;
        } else if (byte == 'Q') {
          ++ends_;
        } else {
          stray_.push_back(byte);
        }
        return;
      case Expect::kLength:
        current_.lengthByte = byte;
        expect_ = Expect::kData;
        return;
      case Expect::kData:
        current_.data.push_back(byte);
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (current_.data.size() == static_cast<size_t>(current_.lengthByte) + 1) {
          expect_ = Expect::kSum;
        }
        return;
      case Expect::kSum:
        current_.sumOk = byte == sum_;
        sum_ = 0;
        expect_ = Expect::kStart;
        chunks_.push_back(current_);
        Reply(peer);
        return;
    }
  }

  void Reply(ScriptedPeer& peer) {
    uint8_t reply = 0xAA;
    if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    } else if (!autoAccept_) {
      return;
    }
    if (reply == 0xAA) {
      accepted_.insert(accepted_.end(), current_.data.begin(), current_.data.end());
    }
    peer.Send(std::string(1, static_cast<char>(reply)));
  }

  bool autoAccept_;
  std::deque<uint8_t> replies_;
  Expect expect_ = Expect::kStart;
  Chunk current_;
  uint8_t sum_ = 0;
  std::vector<Chunk> chunks_;
  std::vector<uint8_t> accepted_;
  std::vector<uint8_t> stray_;
  int ends_ = 0;
};

}  // namespace twowin
