/*
 * Collects bytes into 260-byte blocks and passes each full block through the CRC test to the
 * handler for the current phase. InfoBlock opens the writer and works out how many data blocks to
 * expect; DataBlock appends each one, and Store commits the file at the last. Refused blocks go
 * through BadCopy, which counts them and ends the load at the third. Report texts wait in report_
 * until Finish appends them after the last answer.
 */
#include "sim/loader.h"

#include <cstdio>
#include <cstring>

#include "sim/controller_clock.h"
#include "sim/crc16.h"

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::string PrintableName(const std::string& name) {
  std::string shown;
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7F || c == '\\' || c == '!') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

bool DecodeFileInfo(const uint8_t* info, FileInfoFields* fields, std::string* error) {
  // The name field is 13 bytes, so a name has at most 12 characters before its NUL. An empty name
  // passes here and is refused later by CheckName.
  const void* nul = std::memchr(info, 0, 13);
  if (!nul) {
    *error = "file name is not terminated";
    return false;
  }
  fields->name.assign(reinterpret_cast<const char*>(info),
                      static_cast<const uint8_t*>(nul) - info);
  // The top byte is widened to uint32_t before the shift, since 0x80 << 24 does not fit a 32-bit
  // int.
  fields->length = static_cast<uint32_t>(info[13] | info[14] << 8 | info[15] << 16 |
                                         static_cast<uint32_t>(info[16]) << 24);
  SimStamp s;
  s.year = 1980 + Word(info + 17);
  s.month = Word(info + 19);
  s.day = Word(info + 21);
  s.hour = Word(info + 23);
  s.minute = Word(info + 25);
  s.second = Word(info + 27) * 2;
  // The raw year may be 0 to 127, giving 1980 to 2107, and the raw seconds count pairs, so 29
  // becomes 58. A bad stamp does not fail the decoding; the file is then stored without one.
  const bool valid = Word(info + 17) <= 127 && ValidDate(s.year, s.month, s.day) &&
                     s.hour <= 23 && s.minute <= 59 && s.second <= 58;
  fields->stamp = valid ? std::optional<SimStamp>(s) : std::nullopt;
  return true;
}

void BlockLoader::Start(int64_t now_ms, std::string& out) {
  phase_ = Phase::kInfo;
  filled_ = 0;
  bad_copies_ = 0;
  blocks_received_ = 0;
  writer_.reset();
  report_.clear();
  deadline_ms_ = now_ms + kFirstBlockTimeoutMs;
  out += '!';
}

bool BlockLoader::Receive(uint8_t byte, int64_t now_ms, std::string& out) {
  block_[filled_++] = byte;
  // Each byte restarts the shorter time-out, so the first one also ends the long wait for the PC's
  // user.
  deadline_ms_ = now_ms + kBlockTimeoutMs;
  if (filled_ < kBlockSize) return false;
  filled_ = 0;
  return BlockComplete(out);
}

bool BlockLoader::Tick(int64_t now_ms, std::string& out) {
  if (deadline_ms_ < 0 || now_ms < deadline_ms_) return false;
  if (phase_ == Phase::kInfo && filled_ == 0 && bad_copies_ == 0) {
    Report("Load timed out: no file came from the PC");
  } else {
    Report("Load timed out in block " + std::to_string(BlockInProgress()) +
           "; file not stored");
  }
  writer_.reset();
  return Finish(out);
}

bool BlockLoader::BlockComplete(std::string& out) {
  const uint16_t count = Word(block_.data());
  if (SimCrc16(block_.data(), kBlockSize) != 0) return BadCopy("bad CRC", out);
  // The random refusal comes before any phase work, so a block refused here has changed nothing on
  // the disk and its next copy can be handled as new.
  if (random_.Chance(nak_probability_)) return BadCopy("refused on purpose", out);
  switch (phase_) {
    case Phase::kInfo:
      return InfoBlock(count, out);
    case Phase::kData:
      return DataBlock(count, out);
    case Phase::kRefusing:
    case Phase::kDiskFailed:
      return BadCopy(refusal_, out);
  }
  return false;
}

bool BlockLoader::InfoBlock(uint16_t count, std::string& out) {
  if (count == 0) {
    out += static_cast<char>(kAck);
    Report("Load cancelled: the PC sent no file");
    return Finish(out);
  }
  std::string why;
  if (count != 29) {
    why = "first block is not a file description (count " + std::to_string(count) + ")";
  } else if (DecodeFileInfo(block_.data() + 2, &info_, &why)) {
    why = SimDisk::CheckName(info_.name);
    if (why.empty()) writer_ = disk_.BeginWrite(info_.name, &why);
    if (!why.empty()) why = "file name \"" + PrintableName(info_.name) + "\" refused: " + why;
  }
  if (!why.empty()) {
    // From here BlockComplete refuses further copies without calling InfoBlock again. bad_copies_
    // keeps running, so copies of this block refused earlier count too.
    phase_ = Phase::kRefusing;
    refusal_ = why;
    return BadCopy(why, out);
  }
  // Rounds up: 256 bytes need 1 block, 257 need 2, and 0 need none. The 64-bit sum keeps a length
  // near 4 GB from wrapping to a small count.
  blocks_expected_ = static_cast<uint32_t>((uint64_t{info_.length} + kBlockData - 1) / kBlockData);
  // An empty file is complete with its description.
  if (blocks_expected_ == 0 && !Store(0, &why)) return DiskFailed(why, out);
  out += static_cast<char>(kAck);
  phase_ = Phase::kData;
  bad_copies_ = 0;
  if (blocks_expected_ == 0) return Finish(out);
  return false;
}

bool BlockLoader::DataBlock(uint16_t count, std::string& out) {
  if (count > kBlockData) return BadCopy("count " + std::to_string(count) + " too large", out);
  std::string error;
  if (!writer_->Append(block_.data() + 2, count, &error)) return DiskFailed(error, out);
  // The ACK of the last block tells the PC that the file is stored, so it
  // is stored first.
  const bool last = blocks_received_ + 1 == blocks_expected_;
  if (last && !Store(blocks_expected_, &error)) return DiskFailed(error, out);
  out += static_cast<char>(kAck);
  bad_copies_ = 0;
  ++blocks_received_;
  return last ? Finish(out) : false;
}

bool BlockLoader::Store(uint32_t blocks, std::string* error) {
  const uint64_t got = writer_->Size();
  // Blocks may be short, so their number alone does not prove the length: for 300 bytes, 2 blocks
  // must bring 300 between them, such as 256 + 44.
  if (got != info_.length) {
    *error = PrintableName(info_.name) + " announced " + std::to_string(info_.length) +
             " bytes but " + std::to_string(got) + " came";
    return false;
  }
  if (!writer_->Commit(info_.stamp, error)) return false;
  writer_.reset();
  Report("Received " + PrintableName(info_.name) + ": " + std::to_string(got) + " bytes in " +
         std::to_string(blocks) + " blocks" +
         (info_.stamp ? ", dated " + StampText(*info_.stamp)
                      : ", its date is invalid so it gets the current time"));
  return true;
}

bool BlockLoader::DiskFailed(const std::string& why, std::string& out) {
  // The PC must stop too, so this and every further copy of the block is
  // refused; nothing of the file is kept.
  phase_ = Phase::kDiskFailed;
  refusal_ = why;
  writer_.reset();
  return BadCopy(why, out);
}

bool BlockLoader::BadCopy(const std::string& why, std::string& out) {
  out += static_cast<char>(kNak);
  // An accepted block sets bad_copies_ back to 0, so two bad copies of one block do not count
  // against the next.
  if (++bad_copies_ < kCopiesPerBlock) return false;
  if (phase_ == Phase::kRefusing) {
    Report("Load refused: " + why);
  } else if (phase_ == Phase::kDiskFailed) {
    Report("Load failed: " + why + "; file not stored");
  } else {
    Report("Load failed: block " + std::to_string(BlockInProgress()) +
           " bad " + std::to_string(kCopiesPerBlock) + " times (" + why + ")" +
           (phase_ == Phase::kData ? "; file not stored" : ""));
  }
  writer_.reset();
  return Finish(out);
}

bool BlockLoader::Finish(std::string& out) {
  // Without a deadline Tick does nothing, so a finished load cannot time out as well.
  deadline_ms_ = -1;
  writer_.reset();  // a file not stored by now is dropped
  out += report_;
  report_.clear();
  return true;
}
