/*
 * Nests the disk folder two levels deep, so that a path climbing one or two steps out of it lands
 * in a folder that is checked. Reset empties the innermost folder alone, so a stray entry in the
 * outer two stays until CheckNothingOutside fails the run.
 */
#include "fuzz/support/disk_box.h"

#include <string>

#include "fuzz/support/fuzz_machine.h"

namespace fs = std::filesystem;

namespace {

// Whether `folder` holds nothing but `only` (a folder), if even that.
bool HoldsOnly(const fs::path& folder, const fs::path& only) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link put in the folder's place fails too.
    if (it->path() != only || !fs::is_directory(it->symlink_status())) return false;
  }
  return true;
}

}  // namespace

DiskBox::DiskBox(const char* name)
    : box_(FuzzWorkDir(name) / "box"), inner_(box_ / "inner"), disk_(inner_ / "zarn-disk") {
  fs::create_directories(disk_);
}

void DiskBox::Reset() const {
  std::error_code ec;
  for (fs::directory_iterator it(disk_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    // A separate error code, because an error in `ec` would end the loop with entries left.
    fs::remove_all(it->path(), ignored);
  }
}

void DiskBox::CheckNothingOutside() const {
  if (!HoldsOnly(box_, inner_) || !HoldsOnly(inner_, disk_)) {
    FuzzFail("something was created outside the disk folder");
  }
  std::error_code ec;
  for (fs::directory_iterator it(disk_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::is_regular_file(it->symlink_status())) FuzzFail("the disk holds something not a plain file");
  }
}
