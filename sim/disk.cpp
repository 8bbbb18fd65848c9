/*
 * Keeps the simulated disk as a plain host folder that is read afresh for each listing, so there
 * is no index to go stale. A received file passes through BeginWrite, which checks the name and
 * opens a hidden work file, then Append for its bytes, then Commit, which closes, stamps and
 * renames it. A writer destroyed before Commit succeeds removes its work file. Failures come back
 * as a false or null result with the reason in *error.
 */
#include "sim/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDriveBFolder = "b";

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Both the type test and stat follow links, so a link to a regular file is listed with the size
// and time of its target. Dot names are skipped, which keeps unfinished work files out of List and
// Find. An entry that vanishes before stat is left out, not reported.
std::optional<DiskEntry> EntryOf(const fs::directory_entry& item) {
  std::error_code ec;
  if (!item.is_regular_file(ec)) return std::nullopt;
  const std::string name = item.path().filename().string();
  if (name.empty() || name[0] == '.') return std::nullopt;
  struct stat info {};
  if (stat(item.path().c_str(), &info) != 0) return std::nullopt;
  return DiskEntry{name, static_cast<uint64_t>(info.st_size), StampOfTime(info.st_mtime)};
}

std::string Reason(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string StampText(const SimStamp& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", s.month, s.day, s.year,
                s.hour, s.minute, s.second);
  return text;
}

SimStamp StampOfTime(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0. The integer division drops the odd second: 59 / 2
  // * 2 is 58.
  return SimStamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec / 2 * 2};
}

std::string SimDisk::CheckName(std::string_view name) {
  if (name.empty()) return "empty name";
  if (name == "." || name.find("..") != std::string_view::npos) return "name contains \"..\"";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "control character in name";
    if (c == '/' || c == '\\') return "path separator in name";
    if (c == ':') return "drive in name";
  }
  if (name[0] == '.') return "name starts with '.'";
  // Drive b: is the folder "b" on drive a:; a file of that name would hide it.
  if (SameNameIgnoringCase(name, kDriveBFolder)) return "name is the folder of drive b:";
  return {};
}

std::vector<DiskEntry> SimDisk::List(char drive) const {
  const fs::path folder =
      (drive == 'B' || drive == 'b') ? root_ / kDriveBFolder : root_;
  std::vector<DiskEntry> entries;
  std::error_code ec;
  // A missing folder sets ec at once and gives an empty list; an error during the walk ends it
  // with the entries found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto entry = EntryOf(*it)) entries.push_back(std::move(*entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DiskEntry& a, const DiskEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<DiskEntry> SimDisk::Find(std::string_view name) const {
  // List sorts by byte value, so if the host folder holds both "A.TXT" and "a.txt", "A.TXT" is the
  // one found.
  for (DiskEntry& entry : List('A')) {
    if (SameNameIgnoringCase(entry.name, name)) return entry;
  }
  return std::nullopt;
}

// *error is written only on failure. BlockLoader::InfoBlock relies on this and takes a text that
// is still empty for success.
std::unique_ptr<DiskWriter> SimDisk::BeginWrite(const std::string& name, std::string* error) {
  const std::string bad = CheckName(name);
  if (!bad.empty()) {
    *error = bad;
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) {
    *error = "cannot create disk folder " + root_.string() + ": " + ec.message();
    return nullptr;
  }
  // A name differing only in case replaces the stored file, as on a DOS disk.
  fs::path final_path = root_ / name;
  if (auto existing = Find(name)) final_path = root_ / existing->name;
  // The work file sits in the same folder as the final one, so Commit can put it in place with a
  // plain rename.
  const fs::path temp = root_ / ("." + name + ".part");
  // A leftover work file (or anything planted under its name) is removed,
  // and the new one is created afresh: never written through a link.
  fs::remove(temp, ec);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) close(fd);
    *error = Reason("cannot create", temp);
    return nullptr;
  }
  return std::make_unique<DiskWriter>(temp, final_path, file);
}

DiskWriter::~DiskWriter() { Abandon(); }

bool DiskWriter::Append(const uint8_t* data, size_t count, std::string* error) {
  if (!file_) {
    *error = "file already closed";
    return false;
  }
  // Flushed at once: a full disk shows at the block that did not fit, while
  // the PC can still be told, not later at the close.
  if (count && (std::fwrite(data, 1, count, file_) != count || std::fflush(file_) != 0)) {
    *error = Reason("cannot write", temp_);
    return false;
  }
  size_ += count;
  return true;
}

bool DiskWriter::Commit(const std::optional<SimStamp>& stamp, std::string* error) {
  if (!file_) {
    *error = "file already closed";
    return false;
  }
  // Both calls run before the test, so the file is closed even when the flush fails; file_ is then
  // cleared so that Abandon does not close it twice.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    *error = Reason("cannot write", temp_);
    Abandon();
    return false;
  }
  // The time is set after the last write, which would otherwise replace it with the current time,
  // and before the rename, so a failure here leaves the old file in place.
  if (stamp) {
    std::tm local{};
    local.tm_year = stamp->year - 1900;
    local.tm_mon = stamp->month - 1;
    local.tm_mday = stamp->day;
    local.tm_hour = stamp->hour;
    local.tm_min = stamp->minute;
    local.tm_sec = stamp->second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    if (when == static_cast<std::time_t>(-1) || utimensat(AT_FDCWD, temp_.c_str(), times, 0) != 0) {
      *error = Reason("cannot set the time of", temp_);
      Abandon();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp_, final_, ec);
  if (ec) {
    *error = "cannot store " + final_.string() + ": " + ec.message();
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

// The two parts are independent: after a failed Commit the file is already closed but the work
// file remains. Calling this again, or after a successful Commit, does nothing.
void DiskWriter::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}
