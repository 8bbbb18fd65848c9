// Throughput of the OS image download: a 512 KiB main.img sent with ALT_U to
// the simulated controller in its image state, the line paced at 115200 baud
// 8N1, on the test machine. Time is the machine's own clock, stepped 1 ms at
// a time, so the figure is the protocol's pace on the wire and does not
// depend on the speed of the host. Reported as a ratio to the bound: per
// chunk 259 bytes go out and one comes back, so at 11520 characters per
// second 256 image bytes take 260 character times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/keys.h"
#include "sim/sim_line.h"
#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

namespace {

constexpr size_t kImageBytes = 512 * 1024;
constexpr double kBoundBytesPerSecond = 11520.0 * 256.0 / 260.0;  // about 11343
constexpr int64_t kGiveUpMs = 200'000;

std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> bytes(kImageBytes);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_ImageDownload512KiB(benchmark::State& state) {
  const std::vector<uint8_t> image = MakeImage();
  double ratio = 0;
  double seconds = 0;
  for (auto _ : state) {
    TestMachine tm;
    {
      std::ofstream out(tm.Dir() / "main.img", std::ios::binary);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
    }
    const std::filesystem::path disk = tm.Dir() / "zarn-disk";
    std::filesystem::create_directories(disk);
    SimOptions options;
    options.disk = disk;
    options.image_mode = true;
    options.paced = true;
    Host& host = tm.machine().HostSide();
    std::unique_ptr<SerialLine> sim =
        MakeSimLine(SimDevice::kController, options, [&host] { return host.NowMs(); });
    tm.AttachLine(0, sim.get());
    {
      // COM1 at 115200 baud (index 0), 8N1.
      std::ofstream ini(tm.Dir() / "Zovur.ini", std::ios::binary);
      ini << "0\r\n0 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\n";
    }
    tm.Start([] { return ZovurMain(); });
    tm.RunUntilIdle();

    const int64_t start = host.NowMs();
    tm.Type(key::kAltU);
    bool done = false;
    while (!done && host.NowMs() - start < kGiveUpMs) {
      tm.RunUntilIdle();
      done = tm.Screen().find("Bytes OK.") != std::string::npos ||
             tm.Screen().find("Download Error.") != std::string::npos;
      if (!done) tm.AdvanceMs(1);
    }
    seconds = static_cast<double>(host.NowMs() - start) / 1000.0;
    // Let the simulator see the 'Q' and store the image.
    for (int i = 0; i < 50; ++i) {
      tm.AdvanceMs(1);
      tm.RunUntilIdle();
    }
    if (!done || ReadAll(disk / "main.img") != image) {
      state.SkipWithError("the image did not arrive intact");
      break;
    }
    ratio = static_cast<double>(kImageBytes) / seconds / kBoundBytesPerSecond;
  }
  state.counters["wire_seconds"] = seconds;
  state.counters["bytes_per_s"] = seconds > 0 ? static_cast<double>(kImageBytes) / seconds : 0;
  state.counters["ratio_to_bound"] = ratio;
}

BENCHMARK(BM_ImageDownload512KiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
