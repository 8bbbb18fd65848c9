// The controller's block loader with the PC's side made easy to get right:
// the input is a series of blocks, each a flag byte (bit 0: keep the CRC the
// input gives, else it is computed; bit 1: stop after a part of the block),
// a count (two bytes, low first) and up to 256 data bytes; the harness frames
// each as the 260 bytes of the wire. So the fuzzer reaches the name, length
// and stamp of the first block and every data block behind it.
//
// Checked: nothing is created outside the disk folder (whatever the name),
// the disk holds only plain files, and a finished load leaves no work file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/disk_box.h"
#include "fuzz/support/fuzz_machine.h"
#include "sim/crc16.h"
#include "sim/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DiskBox box("loader");
  box.Reset();
  SimDisk disk(box.Disk());
  SimRandom random(1);
  BlockLoader loader(disk, random, 0);
  std::string out;
  int64_t now = 0;
  loader.Start(now, out);
  bool finished = false;
  size_t at = 0;
  while (at + 3 <= size && !finished) {
    const uint8_t flags = data[at];
    uint8_t block[kBlockSize] = {};
    block[0] = data[at + 1];
    block[1] = data[at + 2];
    at += 3;
    const size_t given = size - at < kBlockData + 2 ? size - at : kBlockData + 2;
    std::memcpy(block + 2, data + at, given);
    at += given;
    if (!(flags & 1)) {
      const uint16_t crc = SimCrc16(block, kBlockSize - 2);
      block[kBlockSize - 2] = static_cast<uint8_t>(crc >> 8);
      block[kBlockSize - 1] = static_cast<uint8_t>(crc);
    }
    const size_t sent = (flags & 2) ? given % kBlockSize : kBlockSize;
    for (size_t i = 0; i < sent && !finished; ++i) {
      now += 1;
      finished = loader.Receive(block[i], now, out);
    }
    if (flags & 2) finished = finished || loader.Tick(now + kFirstBlockTimeoutMs + 1, out);
  }
  box.CheckNothingOutside();
  if (finished) {
    for (const auto& item : std::filesystem::directory_iterator(box.Disk())) {
      if (item.path().filename().string().front() == '.') FuzzFail("a finished load left its work file");
    }
  }
  return 0;
}
