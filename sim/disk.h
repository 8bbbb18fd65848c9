// The controller's disk: drive a: is a folder on the host, drive b: its
// sub-folder "b" (absent means an empty drive). Only regular files whose
// names do not start with '.' are listed; '.' names are the disk's own work
// files (a file being received) and are refused as received names, and so is
// "b" (in any case), the folder of drive b:.
//
// Received names are untrusted. A name is stored only if it is a plain file
// name: no separators, no drive, no "..", no control characters. A file being
// received is written beside its final name and renamed into place only when
// it is complete, so a broken transfer never leaves a half file under a good
// name or replaces a good one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Local calendar time at the 2-second resolution of the file stamps.
struct SimStamp {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const SimStamp&, const SimStamp&) = default;
};

struct DiskEntry {
  std::string name;
  uint64_t size = 0;
  SimStamp stamp;
};

class DiskWriter;

class SimDisk {
 public:
  explicit SimDisk(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& Root() const { return root_; }

  // Why `name` may not be stored; empty when it may.
  static std::string CheckName(std::string_view name);

  // Files of drive 'A' or 'B', sorted by name.
  std::vector<DiskEntry> List(char drive) const;
  // A file on drive a:, its name compared without regard to case.
  std::optional<DiskEntry> Find(std::string_view name) const;

  // Starts receiving `name` (which must pass CheckName) on drive a:.
  std::unique_ptr<DiskWriter> BeginWrite(const std::string& name, std::string* error);

 private:
  std::filesystem::path root_;
};

class DiskWriter {
 public:
  DiskWriter(std::filesystem::path temp, std::filesystem::path final_path, std::FILE* file)
      : temp_(std::move(temp)), final_(std::move(final_path)), file_(file) {}
  ~DiskWriter();  // abandons an uncommitted file
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  // Writes the bytes through to the file (no buffering), so a false here is
  // the disk's own answer.
  bool Append(const uint8_t* data, size_t count, std::string* error);
  uint64_t Size() const { return size_; }
  // Closes the file, stamps it (when given) and renames it into place.
  bool Commit(const std::optional<SimStamp>& stamp, std::string* error);
  // Drops the partial file; the old file of that name is untouched.
  void Abandon();

 private:
  std::filesystem::path temp_;
  std::filesystem::path final_;
  std::FILE* file_;
  uint64_t size_ = 0;
};

// "MM-DD-YYYY HH:MM:SS", as the console shows stamps.
std::string StampText(const SimStamp& stamp);

// Stamp of a host file time, in local time, seconds rounded down to even.
SimStamp StampOfTime(int64_t unix_seconds);
