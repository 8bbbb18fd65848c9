// The files of a batch command, checked before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "batch/batch_files.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed at the end of the statement and has its full
// size before a check looks at it. A size of 0 still creates the file.
void Write(const fs::path& path, size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(BatchFiles, GoodFilesGiveTheirNameSizeAndAbsolutePath) {
  e2e::TempDir dir;
  Write(dir.path() / "PROG.EXE", 300);
  Write(dir.path() / "empty.bin", 0);
  std::string error;
  auto file = CheckBatchFile(BatchKind::kLoad, (dir.path() / "PROG.EXE").string(), &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->base, "PROG.EXE");
  EXPECT_EQ(file->size, 300u);
  EXPECT_TRUE(fs::path(file->path).is_absolute());
  // Zero bytes is a valid length: the empty file is accepted, unlike a missing one.
  EXPECT_TRUE(CheckBatchFile(BatchKind::kLoad, (dir.path() / "empty.bin").string(), &error)) << error;
  // An image's name is not sent: any name will do.
  Write(dir.path() / "a-long-image-name.img", 10);
  EXPECT_TRUE(CheckBatchFile(BatchKind::kOsUpdate, (dir.path() / "a-long-image-name.img").string(), &error));
}

TEST(BatchFiles, BadFilesAreRefusedWithWhatIsWrong) {
  e2e::TempDir dir;
  const fs::path d = dir.path();
  // This name has 14 characters (8, the dot and 5), two over the loader's limit of 12, and the
  // expected message counts 14.
  Write(d / "thirteen.chars", 1);
  Write(d / "a:b.exe", 1);
  Write(d / "a\\b.exe", 1);
  fs::create_directory(d / "folder");
  // Sparse files: a length past the block protocol's 32767 blocks, and past
  // the image download's 2 GiB.
  { std::ofstream(d / "big.bin"); }
  // A block holds 256 bytes, so 32767 blocks make 8388352 bytes, and this file is one byte longer.
  // The stream above has to create the file first, because resize_file works on an existing one.
  fs::resize_file(d / "big.bin", 32767ull * 256 + 1);
  { std::ofstream(d / "huge.img"); }
  // 0x80000000 is 2147483648, exactly 2 GiB, so this checks that the limit itself is already
  // refused.
  fs::resize_file(d / "huge.img", 0x80000000ull);
  const struct {
    BatchKind kind;
    std::string path;
    std::string message;
  } cases[] = {
      {BatchKind::kLoad, (d / "missing.exe").string(), "missing.exe: no such file"},
      {BatchKind::kLoad, (d / "folder").string(), "folder: a directory, not a file that can be sent"},
      {BatchKind::kLoad, "/dev/null", "/dev/null: a device, not a file that can be sent"},
      {BatchKind::kLoad, (d / "big.bin").string(), "too large: 8388353 bytes, at most 8388352"},
      {BatchKind::kOsUpdate, (d / "huge.img").string(), "too large: 2147483648 bytes"},
      {BatchKind::kLoad, (d / "thirteen.chars").string(),
       "the loader takes names of at most 12 characters and 'thirteen.chars' has 14"},
      {BatchKind::kLoad, (d / "a:b.exe").string(), "would read the ':' in 'a:b.exe' as a separator"},
      {BatchKind::kLoad, (d / "a\\b.exe").string(), "would read the '\\' in 'a\\b.exe' as a separator"},
      {BatchKind::kLoad, "", "'': no such file"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a message from an earlier case cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(CheckBatchFile(c.kind, c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
  }
}

TEST(BatchFiles, AnUnreadableFileIsRefused) {
  e2e::TempDir dir;
  // The other user must be able to pass through the directory, so that the refusal comes from the
  // file's own mode.
  chmod(dir.path().c_str(), 0755);  // nobody may look inside
  Write(dir.path() / "locked.exe", 5);
  chmod((dir.path() / "locked.exe").c_str(), 0);
  // Mode 0 does not stop root from reading, so the check has to run as an ordinary user even when
  // the tests are started by root.
  const std::string error = AsAnOrdinaryUser([&] {
    std::string why;
    CheckBatchFile(BatchKind::kLoad, (dir.path() / "locked.exe").string(), &why);
    return why;
  });
  EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
}

}  // namespace
