/*
 * Turns the PC's byte stream into the stored image with a four-state machine that Receive advances
 * one byte at a time. Start opens the work file, each good chunk is appended before its reply, and
 * End commits the result. The writer and error_ carry a disk failure from the chunk where it
 * happened to the report at the end.
 */
#include "sim/image_receiver.h"

void ImageReceiver::Start(std::string& out) {
  state_ = State::kIdle;
  chunks_ = 0;
  repeats_ = 0;
  error_.clear();
  writer_ = disk_.BeginWrite(kImageName, &error_);
  deadline_ms_ = -1;
  out += "Waiting for the OS image (Q ends)\r\n";
}

bool ImageReceiver::Receive(uint8_t byte, int64_t now_ms, std::string& out) {
  deadline_ms_ = now_ms + kChunkTimeoutMs;
  switch (state_) {
    case State::kIdle:
      deadline_ms_ = -1;
      if (byte == kImageEnd) return End(out);
      if (byte == kChunkStart) {
        state_ = State::kLength;
        deadline_ms_ = now_ms + kChunkTimeoutMs;
      }
      return false;
    case State::kLength:
      // The byte holds the length less one: 0 means 1 byte and 255 means 256, which just fills
      // chunk_, so filled_ cannot run past it.
      length_ = size_t{byte} + 1;
      filled_ = 0;
      sum_ = 0;
      state_ = State::kData;
      return false;
    case State::kData:
      chunk_[filled_++] = byte;
      sum_ = static_cast<uint8_t>(sum_ + byte);
      if (filled_ == length_) state_ = State::kSum;
      return false;
    case State::kSum:
      break;
  }
  state_ = State::kIdle;
  deadline_ms_ = -1;
  if (byte != sum_ || random_.Chance(again_probability_)) {
    ++repeats_;
    out += static_cast<char>(kChunkAgain);
    return false;
  }
  // 0xAA says the chunk is stored: one that cannot be is answered with the
  // error reply, which stops the PC, and so is every chunk after it.
  if (!writer_ || !writer_->Append(chunk_.data(), length_, &error_)) {
    // With the writer gone, later chunks skip Append, so error_ keeps the first reason for End to
    // report.
    writer_.reset();
    out += static_cast<char>(kChunkNotStored);
    return false;
  }
  ++chunks_;
  out += static_cast<char>(kChunkAccepted);
  return false;
}

void ImageReceiver::Tick(int64_t now_ms) {
  if (deadline_ms_ >= 0 && now_ms >= deadline_ms_) {
    // Only the unfinished chunk is dropped: the writer, the counts and the chunks already stored
    // stay, and nothing is sent.
    state_ = State::kIdle;
    deadline_ms_ = -1;
  }
}

bool ImageReceiver::End(std::string& out) {
  const std::string asked = repeats_ ? ", " + std::to_string(repeats_) + " asked for again" : "";
  if (!error_.empty() || !writer_) {
    out += "OS image not stored: " + error_ + "\r\n";
  } else if (chunks_ == 0) {
    out += "OS image empty; " + std::string(kImageName) + " not changed\r\n";
  } else {
    const uint64_t size = writer_->Size();
    if (writer_->Commit(std::nullopt, &error_)) {
      out += "OS image received: " + std::to_string(size) + " bytes in " +
             std::to_string(chunks_) + " chunks" + asked + ", stored as " + kImageName + "\r\n";
    } else {
      out += "OS image not stored: " + error_ + "\r\n";
    }
  }
  writer_.reset();
  return true;
}
