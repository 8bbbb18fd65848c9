/*
 * Turns one name from the command line into a checked BatchFile or a message. CheckBatchFile opens
 * the name, asks the open descriptor for type and size, then compares the size with the limit of
 * the batch kind. After that it builds the absolute path and, for a load, passes the last part of
 * the name through NameProblem. The first check that fails fills *error and ends the work; on
 * success *error stays as it was.
 */
#include "batch/batch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "transfer/block_download.h"

namespace {

// The text in NameProblem spells this limit out as 12, so the two must change together.
constexpr int kInfoNameChars = kInfoNameSize - 1;
// The cast comes first so that the product is computed in 64 bits.
constexpr uint64_t kMaxLoadBytes = static_cast<uint64_t>(kMaxDataBlocks) * kBlockDataSize;
// The image download counts its bytes in a signed 32-bit number.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFF;

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "a socket";
#endif
  return "not a regular file";
}

// An empty result means that the name can go out as it is.
std::string NameProblem(const std::string& base) {
  if (base.empty()) return "names no file";
  if (base.size() > kInfoNameChars) {
    return "the loader takes names of at most 12 characters and '" + base + "' has " +
           std::to_string(base.size()) + "; rename or copy the file to a shorter name";
  }
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative and count as
  // control characters below.
  for (unsigned char c : base) {
    if (c == ':' || c == '\\') {
      return "the loader would read the '" + std::string(1, static_cast<char>(c)) + "' in '" + base +
             "' as a separator and store another name; rename the file";
    }
    if (c < 0x20 || c == 0x7F) return "the name holds a control character; rename the file";
  }
  return {};
}

}  // namespace

std::optional<BatchFile> CheckBatchFile(BatchKind kind, const std::string& given,
                                        std::string* error) {
  BatchFile file;
  file.given = given;
  const std::string label = given.empty() ? "''" : given;
  // Opened without blocking, so that a FIFO's name cannot hang the check.
  const int fd = given.empty() ? -1 : open(given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, since the directory test below makes system calls of its own that may change
    // errno. An empty name is not opened and counts as a missing file.
    const int err = given.empty() ? ENOENT : errno;
    if (err == ENOENT || err == ENOTDIR) {
      *error = label + ": no such file; check the name and the folder";
    } else if (std::error_code ec; std::filesystem::is_directory(given, ec)) {
      // Windows refuses to open a folder as a file.
      *error = label + ": a directory, not a file that can be sent";
    } else if (err == EACCES || err == EPERM) {
      *error = label + ": permission denied; the file must be readable (chmod u+r " + label + ")";
    } else {
      *error = label + ": cannot read it: " + std::strerror(err);
    }
    return std::nullopt;
  }
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  // Copied before close, which may overwrite errno.
  const int stat_err = errno;
  close(fd);
  if (!stated) {
    *error = label + ": cannot read it: " + std::strerror(stat_err);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = label + ": " + KindOf(st.st_mode) + ", not a file that can be sent";
    return std::nullopt;
  }
  file.size = static_cast<uint64_t>(st.st_size);
  const uint64_t limit = kind == BatchKind::kLoad ? kMaxLoadBytes : kMaxImageBytes;
  // A file of exactly the limit still passes.
  if (file.size > limit) {
    *error = label + ": too large: " + std::to_string(file.size) + " bytes, at most " +
             std::to_string(limit) +
             (kind == BatchKind::kLoad ? " (32767 blocks of 256 bytes) can be sent" : " can be sent");
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  if (ec) {
    *error = label + ": cannot find its folder: " + ec.message();
    return std::nullopt;
  }
  file.path = absolute.lexically_normal().string();
  // The part after the last separator of this system ('/', and '\\' too on
  // Windows).
  file.base = std::filesystem::path(given).filename().string();
  if (kind == BatchKind::kLoad) {
    const std::string problem = NameProblem(file.base);
    if (!problem.empty()) {
      *error = label + ": " + problem;
      return std::nullopt;
    }
  }
  return file;
}
