// The simulated controller as a hostile PC (or line noise) drives it: the
// console, its commands, and the loader and image receiver they start. The
// first byte chooses the start (bit 0: in the image receiver) and, in its
// other bits, the milliseconds between bytes, so time-outs fire too; the
// rest is what the PC sends.
//
// Checked: nothing is created outside the disk folder, and the disk holds
// only plain files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/disk_box.h"
#include "sim/controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DiskBox box("console");
  if (size == 0) return 0;
  box.Reset();
  ControllerOptions options;
  options.disk = box.Disk();
  options.image_mode = data[0] & 1;
  options.start_time = CivilTime{2000, 4, 14, 9, 5, 7};
  const int64_t step_ms = (data[0] >> 1) * 100;
  SimRandom random(1);
  int64_t now = 0;
  SimController controller(options, random, now);
  std::string out;
  controller.Connected(now, out);
  for (size_t i = 1; i < size; ++i) {
    now += step_ms;
    controller.Tick(now, out);
    controller.Receive(data[i], now, out);
    if (out.size() > 1 << 16) out.clear();
  }
  controller.Tick(now + 200'000, out);
  box.CheckNothingOutside();
  return 0;
}
