// The simulator's disk folder inside a box of two folders, so that anything
// a hostile name writes beside or above the disk is seen.
#pragma once

#include <filesystem>

class DiskBox {
 public:
  explicit DiskBox(const char* name);  // under the fuzz work folder
  const std::filesystem::path& Disk() const { return disk_; }
  // Empties the disk for the next input (the simulator makes it again).
  void Reset() const;
  // Fails the run when the box holds anything but the disk folder on its
  // path, or the disk anything but regular files.
  void CheckNothingOutside() const;

 private:
  std::filesystem::path box_;
  std::filesystem::path inner_;
  std::filesystem::path disk_;
};
