// Files read as raw bytes, with their length and DOS-style stamp. The
// program reads 256 bytes at a time (a download block); the file is read
// ahead in larger pieces, as a disk cache would, so a block costs no system
// call of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/service.h"

struct RawFile {
  static constexpr size_t kReadAhead = 16384;
  int fd = -1;
  uint8_t ahead[kReadAhead];
  size_t ahead_len = 0, ahead_pos = 0;
};

namespace {

// The DOS date field counts years from 1980 in 7 bits.
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

}  // namespace

int OpenRegularFile(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

RawFile* RawOpen(const char* name) {
  EnterService();
  if (!name || !*name) return nullptr;
  const int fd = OpenRegularFile(name);
  if (fd < 0) return nullptr;
  auto* file = new RawFile;
  file->fd = fd;
  return file;
}

int RawRead(RawFile* file, uint8_t* buffer, int count) {
  EnterService();
  if (!file || !buffer || count <= 0) return 0;
  if (count > 256) count = 256;
  int total = 0;
  while (total < count) {
    if (file->ahead_pos == file->ahead_len) {
      const ssize_t n = read(file->fd, file->ahead, sizeof file->ahead);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      file->ahead_len = static_cast<size_t>(n);
      file->ahead_pos = 0;
    }
    const size_t n = std::min(static_cast<size_t>(count - total), file->ahead_len - file->ahead_pos);
    std::memcpy(buffer + total, file->ahead + file->ahead_pos, n);
    file->ahead_pos += n;
    total += static_cast<int>(n);
  }
  return total;
}

uint32_t RawLength(RawFile* file) {
  EnterService();
  struct stat st {};
  if (!file || fstat(file->fd, &st) != 0 || st.st_size < 0) return 0;
  const auto size = static_cast<uint64_t>(st.st_size);
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

DosStamp RawStamp(RawFile* file) {
  EnterService();
  DosStamp stamp{kFirstDosYear, 1, 1, 0, 0, 0};
  struct stat st {};
  if (!file || fstat(file->fd, &st) != 0) return stamp;
  const time_t when = st.st_mtime;
  std::tm local{};
  if (!localtime_r(&when, &local)) return stamp;
  const int year = local.tm_year + 1900;
  // Outside the range a DOS stamp can hold, the nearest end of it.
  if (year < kFirstDosYear) return stamp;
  if (year > kLastDosYear) return DosStamp{kLastDosYear, 12, 31, 23, 59, 58};
  stamp.year = year;
  stamp.month = local.tm_mon + 1;
  stamp.day = local.tm_mday;
  stamp.hour = local.tm_hour;
  stamp.minute = local.tm_min;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  stamp.second = second & ~1;
  return stamp;
}

void RawClose(RawFile* file) {
  if (!file) return;
  close(file->fd);
  delete file;
}
