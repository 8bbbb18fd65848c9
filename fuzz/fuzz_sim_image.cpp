// The controller's OS-image receiver with the chunks framed by the harness:
// the input is a series of chunks, each a flag byte (bit 0: keep the sum the
// input gives, else it is computed; bit 1: stop halfway and let the time-out
// pass; bit 2: send 'Q' after it), a length less one and the bytes. Between
// chunks the bytes of the flag's high bits go as noise.
//
// Checked: nothing is created outside the disk folder, the disk holds only
// plain files, and an ended exchange leaves no work file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/disk_box.h"
#include "fuzz/support/fuzz_machine.h"
#include "sim/image_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DiskBox box("image");
  box.Reset();
  SimDisk disk(box.Disk());
  SimRandom random(1);
  ImageReceiver receiver(disk, random, 0);
  std::string out;
  receiver.Start(out);
  int64_t now = 0;
  bool ended = false;
  size_t at = 0;
  auto send = [&](uint8_t byte) {
    if (!ended) ended = receiver.Receive(byte, ++now, out);
  };
  while (at + 2 <= size && !ended) {
    const uint8_t flags = data[at];
    const uint8_t length_less_one = data[at + 1];
    at += 2;
    if (flags >> 4) send(static_cast<uint8_t>(flags >> 4));
    send(kChunkStart);
    send(length_less_one);
    const size_t wanted = size_t{length_less_one} + 1;
    const size_t given = size - at < wanted ? size - at : wanted;
    uint8_t sum = 0;
    const size_t sent = (flags & 2) ? given / 2 : given;
    for (size_t i = 0; i < sent; ++i) {
      sum = static_cast<uint8_t>(sum + data[at + i]);
      send(data[at + i]);
    }
    at += given;
    if (flags & 2) {
      now += kChunkTimeoutMs + 1;
      receiver.Tick(now);
    } else if (given == wanted) {
      send((flags & 1) && at < size ? data[at++] : sum);
    }
    if (flags & 4) send(kImageEnd);
  }
  box.CheckNothingOutside();
  if (ended) {
    for (const auto& item : std::filesystem::directory_iterator(box.Disk())) {
      if (item.path().filename().string().front() == '.') FuzzFail("an ended exchange left its work file");
    }
  }
  return 0;
}
