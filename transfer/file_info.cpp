// Filling the download block from the file: the FileInfo record of the first
// block and the data blocks that follow it.
#include <cstring>

#include "platform/files.h"
#include "transfer/block_download.h"

// Kept for the whole run: bytes after the name's NUL keep what a longer
// earlier name left there, as the controller has always seen them.
uint8_t FileInfo[kFileInfoSize];

namespace {

constexpr int kMaxBaseName = kInfoNameSize - 1;

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ':' ends a drive, '\\' a DOS directory and '/' a directory here.
bool IsSeparator(char c) { return c == ':' || c == '\\' || c == '/'; }

uint16_t Clamp(int value, int low, int high) {
  return static_cast<uint16_t>(value < low ? low : value > high ? high : value);
}

}  // namespace

int InfoBaseName(const char* name, char out[kInfoNameSize], bool* cut) {
  const int length = static_cast<int>(std::strlen(name));
  int start = length;
  while (start > 0 && length - start < kMaxBaseName && !IsSeparator(name[start - 1])) --start;
  const int taken = length - start;
  if (cut != nullptr) *cut = start > 0 && !IsSeparator(name[start - 1]);
  std::memcpy(out, name + start, static_cast<size_t>(taken));
  out[taken] = '\0';
  return taken;
}

void BuildInfoBlock() {
  char base[kInfoNameSize];
  const int taken = InfoBaseName(DownloadName, base, nullptr);
  std::memcpy(FileInfo, base, static_cast<size_t>(taken) + 1);

  PutLong(FileInfo + 13, RawLength(DownloadSource));
  // The DOS packed stamp: years 1980..2107, seconds in 2-second steps.
  const DosStamp s = RawStamp(DownloadSource);
  PutWord(FileInfo + 17, Clamp(s.year - 1980, 0, 127));
  PutWord(FileInfo + 19, Clamp(s.month, 1, 12));
  PutWord(FileInfo + 21, Clamp(s.day, 1, 31));
  PutWord(FileInfo + 23, Clamp(s.hour, 0, 23));
  PutWord(FileInfo + 25, Clamp(s.minute, 0, 59));
  PutWord(FileInfo + 27, Clamp(s.second / 2, 0, 29));

  std::memcpy(DownloadBlock + 2, FileInfo, kFileInfoSize);
  SetBlockCount(kFileInfoSize);
}

int ReadDataBlock(int wanted) {
  if (wanted > kBlockDataSize) wanted = kBlockDataSize;
  int count = 0;
  // A read may give fewer bytes than asked before the end; only 0 ends it.
  while (count < wanted) {
    const int got = RawRead(DownloadSource, DownloadBlock + 2 + count, wanted - count);
    if (got <= 0) break;
    count += got;
  }
  SetBlockCount(static_cast<uint16_t>(count));
  return count;
}
